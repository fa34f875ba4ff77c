#include "search/search.h"

#include <optional>
#include <unordered_map>

#include "driver/engine.h"
#include "index/file_format.h"
#include "index/property_reader.h"
#include "index/reader.h"
#include "index/store.h"
#include "search/query_parser.h"
#include "search/result_output.h"
#include "search/result_sets.h"
#include "text/stemmer.h"

namespace kwest {
namespace {

// One index file being searched: its tables and the word lookups of the query.
class IndexSearch : public QueryOperands {
 public:
  IndexSearch(Engine& engine, IndexReader& reader) : engine_(engine), reader_(reader) {}

  // Reads what the search needs of the index; false when it holds no files.
  bool load(int stemming) {
    stemming_ = stemming != 0;
    reader_.read_offsets_table();
    reader_.read_file_offsets();
    file_count_ = reader_.file_offset_count();
    if (file_count_ == 0) return false;
    reader_.read_stop_words(engine_.stop_words);
    reader_.read_meta_names(engine_.meta_names);
    reader_.read_meta_names(own_names_);
    return true;
  }

  bool too_common() const { return too_common_; }
  int file_count() const { return file_count_; }

  // The index's own id for a name; a name that only the run knows (from the
  // configuration or an earlier index file) matches nothing in this index.
  int metaname_id(const std::string& name) override {
    if (const MetaNameEntry* own = own_names_.find(name)) return own->id;
    if (engine_.meta_names.find(name)) return kForeignMetaId;
    return 1;
  }

  ResultSet search_word(ResultSet result, int op, const std::string& token, int meta_id, int n) override {
    std::string word = token;
    if (stemming_) stem_word(word);
    if (engine_.stop_words.contains(word) && !is_operator(word)) {
      if (op == 2 && !result.empty()) return result;
      too_common_ = true;
    }
    if (word.empty() || !reader_.seek_first_record(static_cast<unsigned char>(word[0]))) {
      return op == 1 ? ResultSet() : std::move(result);
    }
    ResultSet entries = find_word_entries(word, meta_id);
    if (op == 1) return and_results(result, entries, n);
    return or_results(std::move(result), std::move(entries));
  }

  ResultSet complement(ResultSet& operand) override { return not_results(operand, file_count_); }

  // The index's words that begin with the prefix, in stored order; notes
  // where each one's record is, so that looking it up needs no second scan.
  std::optional<std::string> next_word_with_prefix(const std::string& prefix, bool first) {
    if (first) {
      if (!reader_.seek_first_record(static_cast<unsigned char>(prefix[0]))) return std::nullopt;
      listing_at_ = reader_.stream().tell();
    } else if (listing_at_ < 0) {
      return std::nullopt;
    }
    reader_.stream().seek(listing_at_);
    std::string word;
    while (reader_.read_record_word(word)) {
      if (word.empty() || word[0] != prefix[0]) break;
      const int64_t locations = reader_.stream().tell();
      reader_.skip_record_locations();
      if (word.compare(0, prefix.size(), prefix) == 0) {
        listing_at_ = reader_.stream().tell();
        known_records_.try_emplace(word, locations);
        return word;
      }
      // The words of one first byte are in ascending byte order, so those
      // with the prefix are adjacent: past them, no later word has it.
      if (word.compare(prefix) > 0) break;
    }
    listing_at_ = -1;
    return std::nullopt;
  }

 private:
  // The word's entries under the meta id; the stream is at the records of
  // its first byte.
  ResultSet find_word_entries(const std::string& word, int meta_id) {
    if (!locate_record(word)) return ResultSet();
    reader_.read_record_locations(locations_);
    std::vector<ResultEntry> found;
    for (const StoredLocation& l : locations_) {
      if (l.meta_id != meta_id) continue;
      found.push_back(ResultEntry{l.file_number, l.rank, l.structure});
      if (engine_.settings.verbosity == 4) {
        const std::string line = reader_.read_file_line(l.file_number, nullptr);
        engine_.out.printf("# diag\t%s\t%s\t%d\n", std::string(file_line_path(line)).c_str(), word.c_str(), l.rank);
      }
    }
    return ResultSet(std::move(found));
  }

  // Moves the stream to the numbers of the word's record; false when the
  // index has no record of the word. Records are in ascending byte order
  // among the words of one first byte.
  bool locate_record(const std::string& word) {
    if (auto known = known_records_.find(word); known != known_records_.end()) {
      reader_.stream().seek(known->second);
      return true;
    }
    std::string stored;
    while (reader_.read_record_word(stored)) {
      const int order = word.compare(stored);
      if (order == 0) {
        known_records_.try_emplace(word, reader_.stream().tell());
        return true;
      }
      if (order < 0) return false;
      reader_.skip_record_locations();
      if (reader_.stream().tell() >= reader_.records_end()) return false;
    }
    return false;
  }

  Engine& engine_;
  IndexReader& reader_;
  MetaNames own_names_;  // the meta names of this index, with its ids
  bool stemming_ = false;
  bool too_common_ = false;
  int file_count_ = 0;
  int64_t listing_at_ = -1;  // where the prefix listing goes on
  std::unordered_map<std::string, int64_t> known_records_;
  std::vector<StoredLocation> locations_;
};

// The hits of the result set that the structure mask lets through, with the
// largest rank among them. Entries of files the index cannot name are left out.
std::vector<Hit> collect_hits(ResultSet& result, int mask, const IndexReader& reader, int32_t& largest) {
  std::vector<Hit> hits;
  largest = 0;
  for (const ResultEntry& e : result.entries()) {
    if (!(e.structure & mask)) continue;
    if (e.file_number <= 0 || reader.file_offset(static_cast<int>(file_number_position(e.file_number) - 1)) <= 0)
      continue;
    if (e.rank > largest) largest = e.rank;
    hits.push_back(Hit{e.rank, e.file_number, static_cast<uint32_t>(hits.size())});
  }
  return hits;
}

}  // namespace

SearchEnd search_index_files(Engine& engine, const std::string& query, const std::vector<std::string>& index_files,
                             int structure_mask) {
  Settings& settings = engine.settings;
  Output& out = engine.out;
  TokenList tokens = tokenize_query(query, settings.max_word_limit);
  out.write(kFormatMark);
  out.put('\n');
  if (query.empty()) {
    out.write("err: no search words specified\n.\n");
    return SearchEnd::kError;
  }
  long long remaining = settings.max_results > 0 ? settings.max_results : -1;
  const PropertyStyle style{settings.delimiter_given, settings.delimiter};
  bool some_files = false;

  for (const std::string& path : index_files) {
    IndexReader reader;
    if (!reader.open(path)) {
      out.write("# Name: unknown index\nerr: could not open index file\n.\n");
      return SearchEnd::kError;
    }
    if (!reader.check_format()) {
      out.write("err: the index file format is unknown\n.\n");
      return SearchEnd::kError;
    }
    const int stemming = reader.read_stemming_flag();
    echo_index_header(reader, out);
    IndexSearch index(engine, reader);
    if (!index.load(stemming)) continue;
    some_files = true;

    tokens = remove_stop_words(tokens, engine.stop_words);
    if (tokens.empty()) {
      out.write("err: all search words too common to be useful\n.\n");
      return SearchEnd::kError;
    }
    std::string words = "# Search words:";
    for (const std::string& t : tokens) words += " " + t;
    out.write(words + "\n");
    TokenList grouped = group_prefix_operators(tokens);
    const TokenList expanded = expand_wildcards(grouped, [&index](const std::string& prefix, bool first) {
      return index.next_word_with_prefix(prefix, first);
    });
    const std::vector<int> property_ids = print_property_headers(
        settings.properties, [&index](std::string_view name) { return index.metaname_id(std::string(name)); }, out);

    ResultSet result;
    try {
      result = parse_query(expanded, index);
    } catch (const UnknownMetaName& unknown) {
      out.flush();
      engine.console.printf("err: The metaName %s doesn't exist in  user configfile\n", unknown.what());
      engine.console.flush();
      return SearchEnd::kError;
    }

    int32_t largest = 0;
    std::vector<Hit> hits = collect_hits(result, structure_mask, reader, largest);
    if (hits.empty()) {
      out.write(index.too_common() ? "err: a word is too common\n" : "err: no results\n");
    } else {
      out.printf("# Number of hits: %zu\n", hits.size());
      order_hits(hits, remaining);
      print_results(hits, scale_factor(largest), remaining, reader, property_ids, style, out);
    }
    tokens = std::move(grouped);
  }

  if (!some_files) {
    out.write("err: the index file(s) is empty\n.\n");
    return SearchEnd::kError;
  }
  out.write(".\n");
  return SearchEnd::kAnswered;
}

}  // namespace kwest
