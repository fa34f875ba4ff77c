/*
 * Creates the directory on the first path() call and keeps both names for reuse; the destructor
 * removes the files first, because rmdir takes only an empty directory.
 */
#include "merge/temp_files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "core/run_end.h"

namespace kwest {

std::string temporary_directory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir ? std::string(dir) : std::string(P_tmpdir);
}

const std::string& MergeTempFiles::path(int which) {
  std::string& path = paths_[which == 0 ? 0 : 1];
  if (!path.empty()) return path;
  if (directory_.empty()) {
    const std::string dir = temporary_directory();
    std::string name = dir + "/kwest-merge-XXXXXX";
    // mkdtemp fills in the X's in place; directory_ is set only after success, so it never names a
    // directory that was not created.
    if (!::mkdtemp(name.data())) fatal_error("Couldn't create a temporary file in \"" + dir + "\".");
    directory_ = std::move(name);
  }
  path = directory_ + (which == 0 ? "/merge-1" : "/merge-2");
  return path;
}

MergeTempFiles::~MergeTempFiles() {
  for (const std::string& path : paths_) {
    struct stat st;
    if (!path.empty() && ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
  }
  if (!directory_.empty()) ::rmdir(directory_.c_str());
}

}  // namespace kwest
