#include "search/search.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "config/meta_names.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/output.h"
#include "core/run_end.h"
#include "core/text.h"
#include "index/property_reader.h"
#include "index/reader.h"
#include "index/store.h"
#include "index/word_directory.h"
#include "search/query_lookups.h"
#include "search/query_parser.h"
#include "search/result_output.h"
#include "search/result_sets.h"
#include "search/text_hits.h"
#include "text/charset.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

// -v 4 shows every location that a word lookup finds, as a "# diag" line.
constexpr int kDiagnosticVerbosity = 4;
// Listing a wildcard's words and reading hits look at the deadline once in
// this many records or hits: often enough to stop within a few milliseconds,
// seldom enough that the clock costs nothing.
constexpr unsigned kStepsPerClockRead = 64;

// One index file being searched: its tables, and the reads that the lookups
// of the query make.
class IndexSearch : public IndexWords {
 public:
  IndexSearch(SearchContext& ctx, IndexReader& reader) : ctx_(ctx), reader_(reader) {}

  // Reads what the search needs of the index; false when it holds no files.
  bool load(const std::string& index_file) {
    reader_.read_offsets_table();
    reader_.read_file_offsets();
    if (!reader_.has_file_offsets()) return false;
    reader_.read_stop_words(ctx_.stop_words);
    reader_.read_meta_names(ctx_.meta_names);
    reader_.read_meta_names(own_names_);
    // The directory that the index names, when it is there, shortens the
    // walks to its words; a reader kept open has it from its first search.
    if (std::string identity = companion_identity_in(own_names_, kWordDirectoryEntry);
        identity != reader_.directory_identity()) {
      WordDirectory directory;
      if (!identity.empty()) directory.load(word_directory_path(index_file), identity);
      reader_.use_directory(std::move(directory), std::move(identity));
    }
    return true;
  }

  // The meta names that this index file lists.
  const MetaNames& own_names() const { return own_names_; }

  // Only "not" needs the count, and with it the whole table checked.
  int file_count() const override { return reader_.file_offset_count(); }

  // The index's own id for a name; a name that only the run knows (from the
  // configuration or an earlier index file) matches nothing in this index.
  int metaname_id(const std::string& name) override {
    if (const MetaNameEntry* own = own_names_.find(name)) return own->id;
    if (ctx_.meta_names.find(name)) return kForeignMetaId;
    return kNoMetaName;
  }

  std::vector<ResultEntry> find_word(const std::string& word, int meta_id) override {
    std::vector<ResultEntry> found;
    if (word.empty() || !locate_record(word)) return found;
    reader_.read_record_locations(locations_);
    // A record holds one location per file and meta id; a damaged one that
    // names a file twice counts it once, or every "and" with the word would
    // multiply that file's entries.
    bool ascending = true;
    std::unordered_set<int32_t> seen;
    for (const StoredLocation& l : locations_) {
      if (l.meta_id != meta_id) continue;
      if (ascending && (found.empty() || l.file_number > found.back().file_number)) {
        found.push_back(ResultEntry{l.file_number, l.rank, l.structure});
        continue;
      }
      if (ascending) {
        ascending = false;
        for (const ResultEntry& e : found) seen.insert(e.file_number);
      }
      if (seen.insert(l.file_number).second) found.push_back(ResultEntry{l.file_number, l.rank, l.structure});
    }
    return found;
  }

  std::string diag_path(int32_t file_number) override {
    return std::string(file_line_path(reader_.read_file_line(file_number, nullptr)));
  }

  // The index's words that begin with the prefix, in stored order; notes
  // where the last one's record is (with remember, each one's), so that
  // looking it up needs no second scan.
  std::optional<std::string> next_word_with_prefix(const std::string& prefix, bool first, bool remember) override {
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
      if (++listed_ % kStepsPerClockRead == 0 && ctx_.deadline.passed()) break;
      const int64_t locations = reader_.stream().tell();
      reader_.skip_record_locations();
      if (word.compare(0, prefix.size(), prefix) == 0) {
        listing_at_ = reader_.stream().tell();
        if (remember) known_records_.try_emplace(word, locations);
        last_listed_ = word;
        last_listed_at_ = locations;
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
  // Moves the stream to the numbers of the word's record; false when the
  // index has no record of the word. Records are in ascending byte order
  // among the words of one first byte; a record that a prefix listing passed
  // is read where it is.
  bool locate_record(const std::string& word) {
    if (last_listed_at_ >= 0 && word == last_listed_) {
      reader_.stream().seek(last_listed_at_);
      return true;
    }
    if (auto known = known_records_.find(word); known != known_records_.end()) {
      reader_.stream().seek(known->second);
      return true;
    }
    if (!reader_.seek_first_record(static_cast<unsigned char>(word[0])) || !reader_.find_record(word)) return false;
    known_records_.try_emplace(word, reader_.stream().tell());
    return true;
  }

  SearchContext& ctx_;
  IndexReader& reader_;
  MetaNames own_names_;                                     // the meta names of this index, with its ids
  int64_t listing_at_ = -1;                                 // where the prefix listing goes on
  unsigned listed_ = 0;                                     // records read by prefix listings
  std::unordered_map<std::string, int64_t> known_records_;  // the query's words and remembered listings
  std::string last_listed_;                                 // the word that a prefix listing gave last
  int64_t last_listed_at_ = -1;                             // where its numbers are; -1: none yet
  std::vector<StoredLocation> locations_;
};

// The hits of the result set that the structure mask lets through, with the
// largest rank among them. Entries of files the index cannot name are left out.
std::vector<Hit> collect_hits(ResultSet& result, int mask, IndexReader& reader, int32_t& largest) {
  const auto& entries = result.entries();
  // The entries are in ascending order of files, unless damage mixed them:
  // how many there are and where the last one is only tell the reader how
  // to read their fields.
  if (!entries.empty())
    reader.expect_file_offsets(file_number_position(entries.back().file_number) - 1, entries.size());
  std::vector<Hit> hits;
  largest = 0;
  for (const ResultEntry& e : entries) {
    if (!(e.structure & mask) || e.file_number <= 0 ||
        reader.file_offset(static_cast<int>(file_number_position(e.file_number) - 1)) <= 0)
      continue;
    if (e.rank > largest) largest = e.rank;
    hits.push_back(Hit{e.rank, e.file_number, static_cast<uint32_t>(hits.size())});
  }
  return hits;
}

// The header lines after the format line while they begin with '#', as
// stored; leaves the stream at offset 0.
std::vector<std::string> read_header_lines(IndexReader& reader) {
  std::vector<std::string> lines;
  ByteReader& in = reader.stream();
  std::string line;
  in.seek(0);
  if (in.read_line(line, kIndexLineCapacity)) {
    while (in.read_line(line, kIndexLineCapacity) && line[0] == '#') lines.push_back(line);
  }
  in.seek(0);
  return lines;
}

// "# Name: value" as name and value; a line of another shape gives its text
// after '#' as the name.
std::pair<std::string, std::string> header_value(std::string_view line) {
  line = line.substr(0, line.find('\n'));
  line.remove_prefix(1);
  if (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  const size_t colon = line.find(": ");
  if (colon == std::string_view::npos) return {std::string(line), std::string()};
  return {std::string(line.substr(0, colon)), std::string(line.substr(colon + 2))};
}

void set_header(IndexResults& index, std::vector<std::string> lines) {
  for (const std::string& line : lines) index.header.push_back(header_value(line));
  index.header_lines = std::move(lines);
}

// The hit as data: its scaled score, the parts of its file line and the
// values of the requested properties.
SearchHit make_hit(const Hit& hit, float factor, IndexReader& reader, const std::vector<std::string>& names,
                   const std::vector<int>& ids) {
  SearchHit made;
  made.rank = hit.rank;
  made.score = scaled_rank(hit.rank, factor);
  int64_t properties = 0;
  const std::string line = reader.read_file_line(hit.file_number, &properties);
  made.file_line = line.substr(0, line.find('\n'));
  made.file_number = hit.file_number;
  const FileLineFields fields = split_file_line(made.file_line);
  made.path = fields.path;
  made.title = fields.title;
  std::from_chars(fields.size.data(), fields.size.data() + fields.size.size(), made.size);
  for (size_t i = 0; i < ids.size(); ++i)
    made.properties.emplace_back(names[i], find_property(ids[i], properties, reader.file_stream()));
  return made;
}

// The lookups of a search whose phrases are tested in a stored text.
class PhraseOperands : public QueryOperands {
 public:
  PhraseOperands(QueryLookups& lookups, PhraseTest& test) : lookups_(lookups), test_(test) {}
  ResultSet search_word(ResultSet result, Operator op, const std::string& word, int meta_id, int n) override {
    return lookups_.search_word(std::move(result), op, word, meta_id, n);
  }
  ResultSet complement(ResultSet& operand) override { return lookups_.complement(operand); }
  int metaname_id(const std::string& name) override { return lookups_.metaname_id(name); }
  WildcardMeaning wildcard(const std::string& prefix, int meta_id) override {
    return lookups_.wildcard(prefix, meta_id);
  }
  ResultSet phrase(ResultSet words, std::string_view opening, bool negated) override {
    return test_.keep(std::move(words), opening, negated);
  }

 private:
  QueryLookups& lookups_;
  PhraseTest& test_;
};

// The phrase openings of the tokens, each once.
std::vector<std::string> phrase_openings(const TokenList& tokens) {
  std::vector<std::string> openings;
  for (const std::string& t : tokens)
    if (is_phrase_opening(t) && std::find(openings.begin(), openings.end(), t) == openings.end()) openings.push_back(t);
  return openings;
}

// The tokens of the query for an index file: its words cut and made as an
// index of the unicode mode made its own, or as the byte mode has them;
// with phrases, the quotes making them.
TokenList query_tokens(const std::string& query, const Settings& settings, const TextProfile* unicode, bool phrases) {
  if (!unicode) {
    if (!phrases) return tokenize_query(query, settings.max_word_limit);
    return phrase_tokens(query, [&](std::string_view text) { return tokenize_query(text, settings.max_word_limit); });
  }
  if (!phrases) return unicode_query_tokens(query, settings, *unicode);
  UnicodeWords words(settings, *unicode);
  // The whole query is read as UTF-8 or as the Windows code page, not each piece.
  return phrase_tokens(utf8_or_windows_1252(query), [&](std::string_view text) { return words.query_tokens(text); });
}

// One search over the index files in order: the query's tokens pass from one
// index file to the next (each drops the stop words it adds), and so does the
// -m limit.
class Collector {
 public:
  Collector(SearchContext& ctx, const std::string& query, int structure_mask)
      : ctx_(ctx),
        mask_(structure_mask),
        query_(query),
        tokens_(query_tokens(query, ctx.settings, nullptr, ctx.phrases)),
        remaining_(ctx.settings.max_results > 0 ? ctx.settings.max_results : -1) {
    if (query.empty()) end_with(SearchEnd::kNoWords);
  }

  bool ended() const { return results_.end != SearchEnd::kAnswered; }

  // Searches one index file (reader null: it could not be opened); false
  // when the search ends with it.
  bool search(const std::string& index_file, IndexReader* reader) {
    IndexResults& index = results_.indexes.emplace_back();
    index.index_file = index_file;
    if (ctx_.deadline.passed()) return end_with(SearchEnd::kTimedOut);
    if (!reader) {
      set_header(index, {"# Name: unknown index\n"});
      return end_with(SearchEnd::kCannotOpen, index_file);
    }
    if (!reader->check_format()) return end_with(SearchEnd::kUnknownFormat, index_file);
    index.stemmed = reader->read_stemming_flag() != 0;
    set_header(index, read_header_lines(*reader));
    IndexSearch search(ctx_, *reader);
    if (!search.load(index_file)) return true;
    some_files_ = true;

    // An index of the unicode mode has its words cut and made from the query
    // as its own were; the tokens of the other indexes stay as they are.
    const TextProfile profile = profile_of(search.own_names());
    TokenList unicode_tokens;
    if (profile.unicode) unicode_tokens = query_tokens(query_, ctx_.settings, &profile, ctx_.phrases);
    TokenList& tokens = profile.unicode ? unicode_tokens : tokens_;
    tokens = remove_stop_words(tokens, ctx_.stop_words);
    if (tokens.empty()) return end_with(SearchEnd::kAllTooCommon);
    index.searched = true;
    index.search_words = tokens;
    // A phrase's group shows as the group it is.
    if (ctx_.phrases)
      for (std::string& w : index.search_words)
        if (is_phrase_opening(w)) w = "(";
    TokenList grouped = group_prefix_operators(tokens, ctx_.phrases);
    std::vector<int> property_ids;
    if (!resolve_properties(index, search, property_ids)) return false;

    // The unicode mode's query words are stemmed already, as the index's were.
    QueryLookups lookups(search, ctx_.stop_words, index.stemmed && !profile.unicode,
                         ctx_.settings.verbosity == kDiagnosticVerbosity, &ctx_.deadline);
    std::shared_ptr<const IndexText> text;
    std::vector<std::string> openings;
    if (ctx_.phrases && ctx_.phrase_text) {
      openings = phrase_openings(grouped);
      if (!openings.empty()) text = ctx_.phrase_text(index_file);
    }
    ResultSet result;
    try {
      if (!text) {
        result = parse_query(grouped, lookups, ctx_.phrases);
      } else {
        result = find_phrases(grouped, lookups, *text, openings, *reader);
      }
    } catch (const UnknownMetaName& unknown) {
      index.diag = std::move(lookups.effects().diag);
      return end_with(SearchEnd::kUnknownMetaName, unknown.what());
    }
    index.diag = std::move(lookups.effects().diag);
    // Lookups past the deadline found nothing: the result is not the query's.
    if (ctx_.deadline.found_passed()) return end_with(SearchEnd::kTimedOut);
    if (!take_hits(index, result, lookups.effects().too_common, *reader, property_ids))
      return end_with(SearchEnd::kTimedOut);
    tokens = std::move(grouped);
    return true;
  }

  SearchResults finish() {
    if (!ended() && !some_files_) end_with(SearchEnd::kEmptyIndexes);
    if (!ended() && ctx_.properties_of_the_set) {
      // The meta names of every index searched are known by now.
      for (const std::string& name : ctx_.settings.properties) {
        if (!ctx_.meta_names.find(name)) {
          end_with(SearchEnd::kUnknownProperty, name);
          break;
        }
      }
    }
    return std::move(results_);
  }

 private:
  bool end_with(SearchEnd end, std::string concerns = std::string()) {
    results_.end = end;
    results_.concerns = std::move(concerns);
    return false;
  }

  // Evaluates the query twice, as PhraseTest tells: the second evaluation
  // reads the words that the first looked up again from the lookups' sets,
  // and adds nothing to the answer that the first did not.
  ResultSet find_phrases(const TokenList& grouped, QueryLookups& lookups, const IndexText& text,
                         const std::vector<std::string>& openings, IndexReader& reader) {
    PhraseTest test(text, openings, ctx_.deadline);
    PhraseOperands operands(lookups, test);
    ResultSet found = parse_query(grouped, operands, true);
    if (ctx_.deadline.found_passed()) return found;
    int32_t largest = 0;
    std::vector<Hit> hits = collect_hits(found, mask_, reader, largest);
    order_hits(hits, static_cast<long long>(kPhraseChecks));
    std::vector<int32_t> ranked;
    ranked.reserve(hits.size());
    for (const Hit& hit : hits) ranked.push_back(hit.file_number);
    test.found_first(ranked, kPhraseChecks);
    const LookupEffects effects = lookups.effects();
    ResultSet result = parse_query(grouped, operands, true);
    lookups.effects() = effects;
    return result;
  }

  // Folds the -p names in place and finds their ids in this index; an
  // unknown name ends the search after the "# DocProperty" lines up to it.
  bool resolve_properties(IndexResults& index, IndexSearch& search, std::vector<int>& ids) {
    for (std::string& name : ctx_.settings.properties) {
      index.property_names.push_back(name);
      fold_in_place(name);
      int id = search.metaname_id(name);
      if (id == kNoMetaName) {
        if (!ctx_.properties_of_the_set) return end_with(SearchEnd::kUnknownProperty, name);
        id = kForeignMetaId;  // finds no value in this index's property blocks
      }
      ids.push_back(id);
    }
    return true;
  }

  // The hits that the structure mask and the -m limit leave; false when the
  // deadline passed while they were read.
  bool take_hits(IndexResults& index, ResultSet& result, bool too_common, IndexReader& reader,
                 const std::vector<int>& property_ids) {
    int32_t largest = 0;
    std::vector<Hit> hits = collect_hits(result, mask_, reader, largest);
    index.total = static_cast<int64_t>(hits.size());
    if (hits.empty()) {
      index.outcome = too_common ? IndexOutcome::kWordTooCommon : IndexOutcome::kNoResults;
      return true;
    }
    index.outcome = IndexOutcome::kHits;
    order_hits(hits, remaining_);
    size_t shown = hits.size();
    if (remaining_ >= 0) shown = std::min<size_t>(shown, static_cast<size_t>(remaining_));
    const float factor = scale_factor(largest);
    for (size_t i = 0; i < shown; ++i) {
      if ((i + 1) % kStepsPerClockRead == 0 && ctx_.deadline.passed()) return false;
      index.hits.push_back(make_hit(hits[i], factor, reader, ctx_.settings.properties, property_ids));
    }
    if (remaining_ > 0) remaining_ -= static_cast<long long>(shown);
    return true;
  }

  SearchContext& ctx_;
  const int mask_;
  const std::string query_;
  TokenList tokens_;
  long long remaining_;  // hits still to show; -1: no limit
  bool some_files_ = false;
  SearchResults results_;
};

}  // namespace

SearchResults collect_search_results(SearchContext& ctx, const std::string& query,
                                     const std::vector<std::string>& index_files, int structure_mask) {
  Collector collector(ctx, query, structure_mask);
  for (const std::string& path : index_files) {
    if (collector.ended()) break;
    IndexReader reader;
    if (!collector.search(path, reader.open(path) ? &reader : nullptr)) break;
  }
  return collector.finish();
}

SearchResults collect_search_results(SearchContext& ctx, const std::string& query,
                                     const std::vector<OpenIndexFile>& index_files, int structure_mask) {
  Collector collector(ctx, query, structure_mask);
  for (const OpenIndexFile& file : index_files) {
    if (collector.ended()) break;
    if (!collector.search(file.index_file, file.reader)) break;
  }
  return collector.finish();
}

SearchEnd search_index_files(SearchContext& ctx, const std::string& query, const std::vector<std::string>& index_files,
                             int structure_mask) {
  const SearchResults results = collect_search_results(ctx, query, index_files, structure_mask);
  const PropertyStyle style{ctx.settings.delimiter_given, ctx.settings.delimiter};
  print_search_results(results, style, ctx.out, ctx.console);
  if (results.end == SearchEnd::kUnknownProperty) fatal_error(ending_text(results));
  return results.end;
}

}  // namespace kwest
