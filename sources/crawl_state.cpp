#include "sources/crawl_state.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace kwest {

bool ResultDirectory::create(const std::string& parent) {
  std::string pattern = parent + "/dedovizezud.XXXXXX";
  if (make_temporary(pattern, TemporaryKind::kDirectory, registration_) < 0) return false;
  path_ = pattern;
  prefix_ = path_ + "/dedovizezud@" + std::to_string(static_cast<long>(::getpid()));
  return true;
}

ResultDirectory::~ResultDirectory() {
  if (path_.empty()) return;
  // remove_all removes symbolic links themselves, never what they name.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
  registration_.withdraw();
}

void ResultDirectory::remove_results() const {
  std::remove(response_file().c_str());
  std::remove(contents_file().c_str());
  std::remove(links_file().c_str());
}

}  // namespace kwest
