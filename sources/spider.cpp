#include "sources/spider.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kwest {
namespace {

constexpr const char* kInterpreter = "perl";

std::string reason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Waits for the child; its exit status, or -1 when a signal ended it.
int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

int PerlSpider::run(const std::string& script, const std::string& prefix, const std::string& url) {
  start_failure_.clear();
  if (::access(script.c_str(), R_OK) != 0) {
    start_failure_ = reason(script.c_str(), errno);
    return -1;
  }
  // The child reports a failed exec through a pipe that closes by itself on
  // a successful one.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) {
    start_failure_ = reason("pipe", errno);
    return -1;
  }
  // The argument vector is built before fork: the child only redirects its
  // input and executes.
  const char* argv[] = {kInterpreter, script.c_str(), prefix.c_str(), url.c_str(), nullptr};
  pid_t pid = ::fork();
  if (pid < 0) {
    start_failure_ = reason("fork", errno);
    ::close(report[0]);
    ::close(report[1]);
    return -1;
  }
  if (pid == 0) {
    ::close(report[0]);
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) {
      ::dup2(in, 0);
      if (in != 0) ::close(in);
    }
    ::execvp(argv[0], const_cast<char* const*>(argv));
    const int error = errno;
    const ssize_t sent = ::write(report[1], &error, sizeof error);
    ::_exit(sent == sizeof error ? 127 : 126);
  }
  ::close(report[1]);
  int exec_error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &exec_error, sizeof exec_error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  const int status = wait_for(pid);
  if (got == static_cast<ssize_t>(sizeof exec_error)) {
    start_failure_ = reason(kInterpreter, exec_error);
    return -1;
  }
  return status;
}

}  // namespace kwest
