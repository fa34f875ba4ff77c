// Output is the channel through which the engine prints every text: progress,
// index listings, search answers. The program sends it to standard output; the
// REXX library to a stem variable, a file, nowhere or standard output.
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

namespace kwest {

class Output {
 public:
  virtual ~Output() = default;

  // Appends bytes to the channel. Failures are not reported: printing never
  // stops a run.
  virtual void write(std::string_view text) = 0;
  virtual void flush() {}

  void put(char c) { write(std::string_view(&c, 1)); }
  // printf-style formatting; the text may be of any length.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  void vprintf(const char* format, va_list args);
};

// Writes to a C stream that it does not own (stdout, stderr), buffered by the
// C library.
class StreamOutput : public Output {
 public:
  explicit StreamOutput(std::FILE* stream) : stream_(stream) {}
  void write(std::string_view text) override;
  void flush() override;

 private:
  std::FILE* stream_;
};

// Discards everything.
class NullOutput : public Output {
 public:
  void write(std::string_view) override {}
};

// Keeps everything in memory.
class StringOutput : public Output {
 public:
  void write(std::string_view text) override { text_.append(text); }
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

// Writes to a file that it creates (or truncates) and closes.
class FileOutput : public Output {
 public:
  FileOutput() = default;
  ~FileOutput() override;
  FileOutput(const FileOutput&) = delete;
  FileOutput& operator=(const FileOutput&) = delete;

  bool open(const std::string& path);  // false when the file cannot be created
  void close();
  void write(std::string_view text) override;
  void flush() override;

 private:
  std::FILE* stream_ = nullptr;
};

}  // namespace kwest
