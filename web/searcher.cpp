#include "web/searcher.h"

#include <cstdlib>
#include <string_view>

#include "core/output.h"
#include "core/run_end.h"
#include "driver/engine.h"

namespace kwest::web {
namespace {

// The search prints its answer with this delimiter between the fields of a
// hit: a byte that no path, title or property of a text document holds.
constexpr char kFieldDelimiter = '\x1f';
constexpr std::string_view kAnswerFormatLine = "# KWEST format 1.3";
constexpr std::string_view kIndexFormatLine = "# Kwestix format";

std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  while (true) {
    const size_t at = line.find(kFieldDelimiter);
    fields.push_back(line.substr(0, at));
    if (at == std::string_view::npos) return fields;
    line.remove_prefix(at + 1);
  }
}

// Property values come printed with each double quote as "&quot;".
std::string property_value(std::string_view printed) {
  std::string value;
  constexpr std::string_view kQuote = "&quot;";
  while (true) {
    const size_t at = printed.find(kQuote);
    value.append(printed.substr(0, at));
    if (at == std::string_view::npos) return value;
    value.push_back('"');
    printed.remove_prefix(at + kQuote.size());
  }
}

SearchHit read_hit(std::string_view line, const std::vector<std::string>& names, int32_t rank) {
  const std::vector<std::string_view> f = split_fields(line);
  SearchHit hit;
  hit.rank = rank;
  hit.score = std::atoi(std::string(f[0]).c_str());
  if (f.size() > 1) hit.path = f[1];
  if (f.size() > 2) hit.title = f[2];
  if (f.size() > 3) hit.size = std::atoll(std::string(f[3]).c_str());
  for (size_t i = 0; i < names.size(); ++i) {
    hit.properties.emplace_back(names[i], 4 + i < f.size() ? property_value(f[4 + i]) : "");
  }
  return hit;
}

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

// Reads the answer lines back into data. An index file's part begins with
// its echoed header; the search-words line ends the header.
class AnswerReader {
 public:
  AnswerReader(const SearchQuery& query, SearchResults& results) : query_(query), results_(results) {}

  void read(std::string_view text) {
    while (!text.empty()) {
      const size_t end = text.find('\n');
      const std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
      if (line == ".") return;
      take(line);
    }
  }

 private:
  void take(std::string_view line) {
    if (line == kAnswerFormatLine) return;
    if (starts_with(line, "err: ")) return take_error(line.substr(5));
    if (!starts_with(line, "#")) {
      if (!results_.indexes.empty()) {
        IndexResults& index = results_.indexes.back();
        index.hits.push_back(read_hit(line, query_.properties, static_cast<int32_t>(index.hits.size() + 1)));
      }
      return;
    }
    if (starts_with(line, "# Search words:")) {
      in_body_ = true;
    } else if (starts_with(line, "# Number of hits: ")) {
      if (!results_.indexes.empty()) results_.indexes.back().total = std::atoll(std::string(line.substr(18)).c_str());
    } else if (!starts_with(line, "# DocProperty ")) {
      take_header(line);
    }
  }

  void take_header(std::string_view line) {
    if (results_.indexes.empty() || in_body_ || starts_with(line, kIndexFormatLine)) {
      IndexResults index;
      if (results_.indexes.size() < query_.index_files.size())
        index.index_file = query_.index_files[results_.indexes.size()];
      results_.indexes.push_back(std::move(index));
      in_body_ = false;
    }
    const size_t colon = line.find(": ");
    if (colon == std::string_view::npos || colon < 2) return;
    results_.indexes.back().header.emplace_back(line.substr(2, colon - 2), line.substr(colon + 2));
  }

  void take_error(std::string_view text) {
    if (in_body_ && !results_.indexes.empty() && (text == "no results" || text == "a word is too common")) {
      results_.indexes.back().error = text;
      return;
    }
    results_.end = SearchEnd::kError;
    results_.error = text;
  }

  const SearchQuery& query_;
  SearchResults& results_;
  bool in_body_ = false;
};

}  // namespace

struct Searcher::State {
  StringOutput answer;
  StringOutput console;  // the unknown-meta-name message
};

Searcher::Searcher() : state_(std::make_unique<State>()) {}
Searcher::~Searcher() = default;

SearchResults Searcher::search(const SearchQuery& query) {
  state_->answer.clear();
  state_->console.clear();
  SearchResults results;
  try {
    Engine engine(state_->answer, state_->console, Host::kLibrary);
    Settings& s = engine.settings;
    s.properties = query.properties;
    s.delimiter.assign(1, kFieldDelimiter);
    s.delimiter_given = true;
    s.max_results = query.max_hits > 0 ? query.max_hits : -1;
    search_index_files(engine, query.query, query.index_files, query.structure_mask);
  } catch (const RunEnd& end) {
    results.end = SearchEnd::kError;
    results.error = end.what();
  }
  const std::string fatal = results.error;
  AnswerReader(query, results).read(state_->answer.text());
  std::string_view console = state_->console.text();
  if (starts_with(console, "err: ")) {
    console.remove_prefix(5);
    while (!console.empty() && console.back() == '\n') console.remove_suffix(1);
    results.end = SearchEnd::kError;
    results.error = console;
  }
  if (!fatal.empty()) {
    results.end = SearchEnd::kError;
    results.error = fatal;
  }
  return results;
}

}  // namespace kwest::web
