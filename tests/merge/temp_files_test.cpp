#include "merge/temp_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/files.h"
#include "support.h"

namespace kwest {
namespace {

// Points TMPDIR at a directory that every user may write to, as /tmp is.
class SharedTemporaryDirectory {
 public:
  SharedTemporaryDirectory() {
    ::chmod(dir_.path().c_str(), 01777);
    const char* old = std::getenv("TMPDIR");
    had_old_ = old != nullptr;
    if (old) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~SharedTemporaryDirectory() {
    if (had_old_)
      ::setenv("TMPDIR", old_.c_str(), 1);
    else
      ::unsetenv("TMPDIR");
  }
  const std::string& path() const { return dir_.path(); }

  bool empty() const {
    bool empty = true;
    if (DIR* d = ::opendir(dir_.path().c_str())) {
      while (dirent* e = ::readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") empty = false;
      ::closedir(d);
    }
    return empty;
  }

 private:
  test::TempDir dir_;
  std::string old_;
  bool had_old_ = false;
};

mode_t mode_of(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

std::string parent_of(const std::string& path) { return path.substr(0, path.rfind('/')); }

// An intermediate file holds the words of every merged document: other users
// must not be able to read it, even after a merge step has written it anew
// (which replaces the file), and nothing of it stays behind.
TEST(MergeTempFiles, IntermediateFilesArePrivateAndRemoved) {
  SharedTemporaryDirectory shared;
  {
    MergeTempFiles files;
    for (int which : {0, 1}) {
      const std::string path = files.path(which);
      AtomicFile out;
      ASSERT_TRUE(out.open(path)) << path;
      out.write("merged words\n");
      ASSERT_TRUE(out.commit()) << path;
      const bool file_private = (mode_of(path) & 077) == 0;
      const bool directory_private = parent_of(path) != shared.path() && (mode_of(parent_of(path)) & 077) == 0;
      EXPECT_TRUE(file_private || directory_private) << path;
    }
    EXPECT_NE(files.path(0), files.path(1));
  }
  EXPECT_TRUE(shared.empty());
}

}  // namespace
}  // namespace kwest
