// What every fuzz target shares: a private directory for the files a run
// reads and writes, and one real kwestix command run in-process on a fresh
// engine, as the program runs it. A run that ends early (a fatal error, a bad
// configuration) is an ordinary outcome; only a crash, a sanitizer report, a
// hang or a leak is a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/engine.h"

namespace kwest::fuzz {

// A directory of the target's own, made on first use and removed at exit.
const std::string& work_directory();
// The path of a file in it.
std::string work_file(const std::string& name);
void write_work_file(const std::string& name, std::string_view bytes);

// The fuzz input as text.
inline std::string_view input_text(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

// The input cut at every occurrence of the separator line: seeds keep two
// index files, or a spider's answers, in one file this way.
std::vector<std::string_view> split_input(std::string_view input, std::string_view separator = "\n--next--\n");

// Runs the command on a fresh engine, in the work directory; `prepare`, when
// given, wires the engine (a scripted spider) before the run.
void run_kwest(const std::vector<std::string>& args, const std::function<void(Engine&)>& prepare = {});

}  // namespace kwest::fuzz
