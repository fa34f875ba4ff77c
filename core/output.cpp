/*
 * Formatted text is built in full and then handed to the virtual write, so a printf call reaches a
 * channel as at most one piece. The stream and file channels pass their bytes on to the C
 * library's buffering.
 */
#include "core/output.h"

#include <vector>

namespace kwest {

void Output::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vprintf(format, args);
  va_end(args);
}

void Output::vprintf(const char* format, va_list args) {
  char small[512];
  va_list copy;
  // The first vsnprintf uses up the list it is given, so it gets a copy and args stays fresh for
  // the second pass. A text of 511 bytes still fits small with its terminator; 512 bytes go to the
  // heap.
  va_copy(copy, args);
  int length = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof small) {
    write(std::string_view(small, static_cast<size_t>(length)));
    return;
  }
  std::vector<char> large(static_cast<size_t>(length) + 1);
  std::vsnprintf(large.data(), large.size(), format, args);
  write(std::string_view(large.data(), static_cast<size_t>(length)));
}

void StreamOutput::write(std::string_view text) {
  if (!text.empty()) std::fwrite(text.data(), 1, text.size(), stream_);
}

void StreamOutput::flush() { std::fflush(stream_); }

FileOutput::~FileOutput() { close(); }

bool FileOutput::open(const std::string& path) {
  // Lets one object be opened again for another path without leaking the earlier stream.
  close();
  stream_ = std::fopen(path.c_str(), "w");
  return stream_ != nullptr;
}

void FileOutput::close() {
  if (stream_) std::fclose(stream_);
  stream_ = nullptr;
}

void FileOutput::write(std::string_view text) {
  if (stream_ && !text.empty()) std::fwrite(text.data(), 1, text.size(), stream_);
}

void FileOutput::flush() {
  if (stream_) std::fflush(stream_);
}

}  // namespace kwest
