#include "sources/spider.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/temporaries.h"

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
  // The spider is spawned, not forked: the crawler's memory grows with the
  // index, and a fork would copy its page tables for every page and then
  // fault on every page it writes. The child's input is /dev/null, opened
  // here and moved into place; a failed exec comes back as the result.
  const char* argv[] = {kInterpreter, script.c_str(), prefix.c_str(), url.c_str(), nullptr};
  posix_spawn_file_actions_t actions;
  if (const int error = ::posix_spawn_file_actions_init(&actions); error != 0) {
    start_failure_ = reason("spawn", error);
    return -1;
  }
  const int in = ::open("/dev/null", O_RDONLY);
  if (in > 0) {
    ::posix_spawn_file_actions_adddup2(&actions, in, 0);
    ::posix_spawn_file_actions_addclose(&actions, in);
  }
  // A run ended by a signal ends its spider too.
  ChildProcess child;
  const int error = child.spawn(argv[0], const_cast<char* const*>(argv), &actions);
  ::posix_spawn_file_actions_destroy(&actions);
  if (in >= 0) ::close(in);
  if (error != 0) {
    start_failure_ = reason(kInterpreter, error);
    return -1;
  }
  return wait_for(child.pid());
}

}  // namespace kwest
