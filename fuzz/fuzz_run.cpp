#include "fuzz_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "core/output.h"
#include "core/run_end.h"
#include "driver/driver.h"

namespace kwest::fuzz {
namespace {

// Output is dropped: what a run prints is checked by the tests, not here.
class DiscardOutput : public Output {
 public:
  void write(std::string_view) override {}
};

void remove_work_directory() {
  std::error_code ignored;
  std::filesystem::remove_all(work_directory(), ignored);
}

}  // namespace

const std::string& work_directory() {
  // Kept until the process ends: the exit handler still needs it.
  static const std::string* path = [] {
    auto* pattern = new std::string(std::filesystem::temp_directory_path().string() + "/kwest-fuzz-XXXXXX");
    if (!::mkdtemp(pattern->data())) std::abort();
    std::atexit(remove_work_directory);
    return pattern;
  }();
  return *path;
}

std::string work_file(const std::string& name) { return work_directory() + "/" + name; }

void write_work_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(work_file(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::string_view> split_input(std::string_view input, std::string_view separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const size_t at = input.find(separator);
    parts.push_back(input.substr(0, at));
    if (at == std::string_view::npos) return parts;
    input.remove_prefix(at + separator.size());
  }
}

void run_kwest(const std::vector<std::string>& args, const std::function<void(Engine&)>& prepare) {
  // Relative names in the command are files of the work directory; the
  // fuzzer's own directory is restored after the run, for its artifacts.
  const int previous = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (previous < 0 || ::chdir(work_directory().c_str()) != 0) std::abort();
  DiscardOutput out;
  Engine engine(out, out, Host::kProgram);
  if (prepare) prepare(engine);
  try {
    run_command(engine, args);
  } catch (const RunEnd&) {
    // A run that ends early is an answer too.
  }
  if (::fchdir(previous) != 0) std::abort();
  ::close(previous);
}

}  // namespace kwest::fuzz
