/*
 * Gives tests throwaway directories, file and text helpers, and a way to run a program and collect
 * what it wrote. run_kwestix puts the built program's path before the arguments and hands over to
 * run_program, which forks, sends the child's output to files in a TempDir and reads them back
 * once the child has ended.
 */
#include "support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "index/document_entry.h"

namespace kwest::test {

int TestTables::parse_into(DocumentParser& parser, ByteReader& stream, const std::string& path,
                           const std::string& title, bool no_contents) {
  // A new ParsedDocument for each call, so nothing read from one document carries over into the
  // next.
  ParsedDocument parsed;
  parser.read_document(stream, title, no_contents, parsed);
  return enter_document(store, path, title, parsed);
}

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kwest-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so the pattern must be writable and path_ is taken only
  // afterwards.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With ec given, a failed removal is reported there instead of thrown; an exception leaving a
  // destructor would end the test program.
  std::filesystem::remove_all(path_, ec);
}

std::vector<std::string> entries_of(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  return names;
}

std::string listing(const std::string& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory))
    names.push_back(entry.path().filename().string());
  // Directory iteration has no fixed order; sorting lets a test compare against one text.
  std::sort(names.begin(), names.end());
  return joined(names);
}

void write_file(const std::string& path, const std::string& contents) {
  std::filesystem::path p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << contents;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool file_exists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string joined(const std::vector<std::string>& list, const std::string& separator) {
  std::string text;
  for (size_t i = 0; i < list.size(); ++i) text += (i == 0 ? "" : separator) + list[i];
  return text;
}

std::string hex(const std::string& bytes) {
  static const char digits[] = "0123456789ABCDEF";
  std::string text;
  // As unsigned char, bytes from 0x80 up stay positive and c >> 4 stays within 0 to 15: 0xE9 gives
  // 14 and 9, so "E9".
  for (unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += digits[c >> 4];
    text += digits[c & 15];
  }
  return text;
}

namespace {

std::string drain(int fd) {
  std::string text;
  char buf[65536];
  ssize_t n;
  while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  return text;
}

}  // namespace

ProcessResult run_program(const std::vector<std::string>& argv, const std::string& cwd) {
  // Output goes through temporary files so that neither pipe can fill and block.
  TempDir tmp;
  std::string out_path = tmp.file("out"), err_path = tmp.file("err");
  pid_t pid = ::fork();
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    // 127 is the status a shell gives for a command it cannot find. _exit skips the exit handlers
    // and stream buffers copied from the parent, which must run and flush there only.
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null pointer.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ProcessResult result;
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal has no exit code: signal 9 gives 128 + 9 = 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  int out = ::open(out_path.c_str(), O_RDONLY);
  int err = ::open(err_path.c_str(), O_RDONLY);
  result.out = drain(out);
  result.err = drain(err);
  ::close(out);
  ::close(err);
  return result;
}

ProcessResult run_kwestix(const std::vector<std::string>& args, const std::string& cwd) {
  std::vector<std::string> argv{KWESTIX_PATH};
  argv.insert(argv.end(), args.begin(), args.end());
  return run_program(argv, cwd);
}

}  // namespace kwest::test
