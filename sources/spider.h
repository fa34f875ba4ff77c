// Spider is one run of the external spider script for one URL: it fetches
// the URL and leaves the response, contents and links files at the prefix it
// is given. The crawler reaches it through this interface so that tests can
// script crawls; PerlSpider is the real one.
#pragma once

#include <string>

namespace kwest {

class Spider {
 public:
  virtual ~Spider() = default;
  // Runs the spider with the script path, the result-file prefix and the URL
  // and waits for it to end. Returns its exit status (0 means it wrote its
  // files), or -1 when it could not be started or was ended by a signal.
  virtual int run(const std::string& script, const std::string& prefix, const std::string& url) = 0;
  // Why the last run could not be started at all (the program and the
  // system's reason), or empty when it started.
  virtual std::string start_failure() const { return {}; }
};

// Runs `perl script prefix url` as a child process with an argument vector,
// so the URL reaches the script as one argument and no shell ever sees it.
// Standard input is /dev/null; standard output and error are shared.
// A script that is missing or unreadable counts as a spider that cannot be
// started, as does a perl that cannot be executed.
class PerlSpider : public Spider {
 public:
  int run(const std::string& script, const std::string& prefix, const std::string& url) override;
  std::string start_failure() const override { return start_failure_; }

 private:
  std::string start_failure_;
};

}  // namespace kwest
