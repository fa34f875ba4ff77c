// MergeTempFiles are the two intermediate files of a merge chain, through
// which the steps pass their results. They live in a directory of their own,
// created on first use in the temporary directory under a name that nobody
// else can take (mkdtemp) and open to its owner only, so no other user can
// read the merged words or replace a file between the steps. The files and
// the directory are removed when the object goes, however the run ends.
#pragma once

#include <array>
#include <string>

namespace kwest {

class MergeTempFiles {
 public:
  MergeTempFiles() = default;
  ~MergeTempFiles();
  MergeTempFiles(const MergeTempFiles&) = delete;
  MergeTempFiles& operator=(const MergeTempFiles&) = delete;

  // The path of intermediate file 0 or 1 (the file itself is made by the
  // step that writes it). Ends the run with a fatal error when the directory
  // for them cannot be created.
  const std::string& path(int which);

 private:
  std::string directory_;
  std::array<std::string, 2> paths_;
};

// The directory for temporary files: TMPDIR when it is set, otherwise /tmp.
std::string temporary_directory();

}  // namespace kwest
