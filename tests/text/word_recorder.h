// A WordSink that keeps every filed word as "word emphasis structure meta"
// (the words of a document being read have no file number yet).
#pragma once

#include <string>
#include <vector>

#include "text/word_sink.h"

namespace kwest::test {

class WordRecorder final : public WordSink {
 public:
  void add_word_location(std::string_view word, int32_t emphasis, int32_t structure, int32_t meta_id) override {
    lines.push_back(std::string(word) + " " + std::to_string(emphasis) + " " + std::to_string(structure) + " " +
                    std::to_string(meta_id));
  }
  std::vector<std::string> lines;
};

}  // namespace kwest::test
