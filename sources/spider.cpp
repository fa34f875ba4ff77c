#include "sources/spider.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace kwest {

int PerlSpider::run(const std::string& script, const std::string& prefix, const std::string& url) {
  // The argument vector is built before fork: the child only redirects its
  // input and executes.
  const char* argv[] = {"perl", script.c_str(), prefix.c_str(), url.c_str(), nullptr};
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    if (in >= 0) {
      ::dup2(in, 0);
      if (in != 0) ::close(in);
    }
    ::execvp(argv[0], const_cast<char* const*>(argv));
    ::_exit(127);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (!WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace kwest
