// MergeTempFiles are the two intermediate files of a merge chain, through
// which the steps pass their results. Each is created on first use in the
// temporary directory under a name that nobody else can take (mkstemp), and
// both are removed when the object goes, however the run ends.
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

  // The path of intermediate file 0 or 1, creating the file on first use.
  // Ends the run with a fatal error when it cannot be created.
  const std::string& path(int which);

 private:
  std::array<std::string, 2> paths_;
};

// The directory for temporary files: TMPDIR when it is set, otherwise /tmp.
std::string temporary_directory();

}  // namespace kwest
