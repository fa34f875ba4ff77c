/*
 * Creates the spider's private directory and derives one file prefix from it, which the removal of
 * a run's results relies on.
 */
#include "sources/crawl_state.h"

#include <unistd.h>

#include <cstdio>

namespace kwest {

bool ResultDirectory::create(const std::string& parent) {
  if (!directory_.create(parent, "dedovizezud.")) return false;
  // Needs the created path; process 42 gives "/dedovizezud@42" below it.
  prefix_ = path() + "/dedovizezud@" + std::to_string(static_cast<long>(::getpid()));
  return true;
}

void ResultDirectory::remove_results() const {
  std::remove(response_file().c_str());
  std::remove(contents_file().c_str());
  std::remove(links_file().c_str());
}

}  // namespace kwest
