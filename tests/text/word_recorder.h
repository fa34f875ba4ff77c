// A WordSink that keeps every filed word as "word file emphasis structure
// meta", and an engine set up for parsing tests.
#pragma once

#include <string>
#include <vector>

#include "core/output.h"
#include "driver/engine.h"
#include "text/word_sink.h"

namespace kwest::test {

class WordRecorder final : public WordSink {
 public:
  void add_word_location(std::string_view word, int32_t file_number, int32_t emphasis, int32_t structure,
                         int32_t meta_id) override {
    lines.push_back(std::string(word) + " " + std::to_string(file_number) + " " + std::to_string(emphasis) + " " +
                    std::to_string(structure) + " " + std::to_string(meta_id));
  }
  std::vector<std::string> lines;
};

struct TestEngine {
  NullOutput out;
  Engine engine{out, out, Host::kProgram};
};

}  // namespace kwest::test
