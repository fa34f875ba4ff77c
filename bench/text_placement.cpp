// kwest-text-placement: the stored text of an index kept inside the index
// file, as document properties, beside the companion file that kwestix
// writes, for bench/text-placement to measure one against the other.
//
//   kwest-text-placement in-index KWESTIX-ARGS...
//       an index run as `kwestix KWESTIX-ARGS` (StoreText yes) does, except
//       that each document's text record goes into its file entry's property
//       block, as values of the property-only name "(text-record)", and no
//       companion file is written. The records are the companion's, byte for
//       byte: while the documents are read they go to a spool beside the
//       index (the file list is written after the words, so the records wait
//       there), and the file list takes them from it one by one (a record
//       longer than a property value holds is cut into several values, in
//       order, after the document's own properties).
//   kwest-text-placement fetch INDEX companion|in-index QUERY ROUNDS
//       the search page's reads: the first 10 hits of QUERY (as `kwestix -w`
//       orders them) fetched with their bodies from the text kept open, from
//       the text opened for the request (with the files' pages in memory,
//       and dropped from the page cache before each request), the heads
//       (title, headings, word counts) of the first 100 hits that relevance
//       ranking reads, and the count of the index's files that its
//       statistics take. Prints the
//       median microseconds of each over ROUNDS requests and a digest of the
//       texts read, the same for both placements of the same documents.
//   kwest-text-placement verify COMPANION-INDEX IN-INDEX-INDEX
//       every document's text read from both placements, compared.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/settings.h"
#include "core/files.h"
#include "core/output.h"
#include "core/parallel.h"
#include "core/run_end.h"
#include "core/temporaries.h"
#include "core/word_order.h"
#include "driver/command_line.h"
#include "driver/data_source.h"
#include "driver/engine.h"
#include "driver/modes.h"
#include "index/property_writer.h"
#include "index/reader.h"
#include "index/sorted_words.h"
#include "index/spill_files.h"
#include "index/stored_text.h"
#include "index/writer.h"
#include "search/search.h"
#include "search/structure_mask.h"
#include "search/text_hits.h"
#include "text/unicode_words.h"

namespace kwest {
namespace {

// The property that carries a document's text record.
constexpr char kRecordName[] = "(text-record)";
constexpr size_t kWordMemory = size_t{24} << 20;
constexpr size_t kPageHits = 10;

// ---- the in-index index run ----

// The writing step of an index run as write_index_of_run takes it, except
// that the file list is written entry by entry, each with its document's
// record from the spool at the end of its property block; the spool is read
// as the list is written, so no more than one record is in memory at once.
void write_in_index(Engine& engine, WordSpill& spill, const std::string& index_path, const std::string& spool_path) {
  Settings& s = engine.settings;
  IndexStore& store = engine.store;
  StoredTextReader spool;
  if (!spool.open(spool_path, "")) fatal_error("The spool \"" + spool_path + "\" cannot be read.");
  const FileList& files = store.files();
  if (spool.documents() != static_cast<int64_t>(files.size())) fatal_error("The spool lacks documents.");
  const int id = engine.meta_names.add(kRecordName, true).id;
  IndexFileWriter file;
  if (!file.open(index_path)) fatal_error("Couldn't write the index file \"" + index_path + "\".");
  const int64_t file_count = static_cast<int64_t>(files.size());
  const WordRecordContext context{engine.stop_words, s.ignore_total_word_count, nullptr};
  SortedWords sorted(store, &spill, spill.order(), context);
  sorted.remove_common_words(file_count, s.ignore_limit_percent, s.ignore_limit_count, engine.stop_words,
                             engine.removed_words);
  file.begin(s, sorted.unique_words(), file_count, false);
  const IndexFileWriter::Records records = file.begin_records();
  sorted.write_records(records.file, records.offsets);
  file.write_stop_words(engine.stop_words);
  std::vector<int64_t> line_offsets;
  file.begin_file_list(line_offsets);
  std::string line;
  PropertyList properties;
  size_t i = 0;
  for (const FileEntry& entry : files) {
    line = s.replace_rules.empty() ? entry.path : apply_replace_rules(s.replace_rules, entry.path, engine.regex);
    line += " \"" + entry.title + "\" " + std::to_string(entry.size) + "\n";
    properties = entry.properties;
    const std::optional<std::string> frame = spool.frame(static_cast<int64_t>(i++));
    if (!frame) fatal_error("The spool is damaged.");
    // A value holds at most kMaxPropertyValue bytes: a longer record is cut
    // into several values of the same property, in order.
    for (size_t at = 0; at < frame->size(); at += kMaxPropertyValue)
      properties.push_back(DocProperty{id, frame->substr(at, kMaxPropertyValue)});
    file.add_file(line, properties);
    free_doc_properties(properties);
  }
  file.write_file_offsets();
  if (const std::string entry = profile_entry(text_profile(s)); !entry.empty()) engine.meta_names.add(entry, false);
  file.write_meta_names(engine.meta_names);
  if (!file.commit()) fatal_error("Couldn't write the index file \"" + index_path + "\".");
}

void run_in_index(Engine& engine, const std::vector<std::string>& args) {
  const CommandLine command = parse_command_line(engine, args);
  if (choose_mode(command) != RunMode::kIndex) fatal_error("in-index takes the arguments of an index run.");
  Settings& s = engine.settings;
  prepare_index_settings(engine, command);
  if (!s.store_text || !s.unicode_text) fatal_error("in-index needs StoreText yes and TextMode unicode.");
  if (s.index_dirs.empty()) fatal_error("Specify directories or files to index.");
  const std::string index_path = s.index_files.front();
  const std::string spool_path = index_path + ".spool";
  StoredTextWriter spool;
  if (!spool.open(spool_path, new_companion_identity()))
    fatal_error("Couldn't write the spool \"" + spool_path + "\".");
  IndexStore& store = engine.store;
  store.keep_text_in(&spool);
  const WordOrder order(s.word_characters);
  WordSpill spill(kWordMemory, order, useful_threads() > 1);
  store.spill_through(&spill);
  struct LetGo {
    IndexStore& store;
    ~LetGo() {
      store.spill_through(nullptr);
      store.keep_text_in(nullptr);
    }
  } let_go{store};
  const std::vector<std::string> paths = s.index_dirs;
  for (const std::string& path : paths) data_sources()[engine.source].index_path(engine, path);
  store.keep_text_in(nullptr);
  if (spool.failed() || !spool.commit()) fatal_error("Couldn't write the spool \"" + spool_path + "\".");
  write_in_index(engine, spill, index_path, spool_path);
  ::unlink(spool_path.c_str());
}

// ---- reading a text record ----

bool get_length(std::string_view& in, size_t& n) {
  n = 0;
  for (int shift = 0; shift <= 35; shift += 7) {
    if (in.empty()) return false;
    const unsigned char b = static_cast<unsigned char>(in.front());
    in.remove_prefix(1);
    n |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) return true;
  }
  return false;
}

bool get_field(std::string_view& in, std::string& field) {
  size_t n = 0;
  if (!get_length(in, n) || n > in.size()) return false;
  field.assign(in.substr(0, n));
  in.remove_prefix(n);
  return true;
}

std::optional<std::string> decompressed(std::string_view frame) {
  const unsigned long long size = ZSTD_getFrameContentSize(frame.data(), frame.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN || size > (kMaxVisibleBody * 5 + 64))
    return std::nullopt;
  std::string plain(static_cast<size_t>(size), '\0');
  const size_t n = ZSTD_decompress(plain.data(), plain.size(), frame.data(), frame.size());
  if (ZSTD_isError(n) || n != plain.size()) return std::nullopt;
  return plain;
}

// A record as the companion stores it: the head frame's length, the head
// frame (title, headings, counts), the body frame. Empty: no text.
std::optional<VisibleText> decode_record(std::string_view record, bool with_body) {
  VisibleText text;
  if (record.empty()) return text;
  size_t n = 0;
  if (!get_length(record, n) || n > record.size()) return std::nullopt;
  const std::optional<std::string> head = decompressed(record.substr(0, n));
  if (!head) return std::nullopt;
  std::string_view fields = *head;
  if (!get_field(fields, text.title) || !get_field(fields, text.headings) || !get_field(fields, text.counts))
    return std::nullopt;
  if (!with_body) return text;
  const std::optional<std::string> body = decompressed(record.substr(n));
  if (!body) return std::nullopt;
  fields = *body;
  if (!get_field(fields, text.body)) return std::nullopt;
  return text;
}

// The text of an index that keeps it in its property blocks: the index open
// with its file offsets read, and the id of the record's property.
class InIndexText {
 public:
  bool open(const std::string& path) {
    if (!index_.open(path) || !index_.check_format()) return false;
    index_.read_offsets_table();
    MetaNames names;
    index_.read_meta_names(names);
    const MetaNameEntry* entry = names.find(kRecordName);
    if (!entry) return false;
    id_ = entry->id;
    index_.read_file_offsets();
    fd_.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_.fd >= 0;
  }
  int64_t documents() { return index_.file_offset_count(); }

  // The document's record: the values of its text property in block order.
  // The file line is read through the index's small file stream; the block
  // then with one read for each value, which takes the header of the next
  // record with it. Without the body, the reading stops once the head frame
  // is read.
  std::optional<VisibleText> read(int32_t file_number, bool with_body) {
    int64_t at = 0;
    if (index_.read_file_line(file_number, &at).empty()) return std::nullopt;
    std::string& record = record_;
    record.clear();
    unsigned char header[4];
    if (!read_at(at, header, 4)) return std::nullopt;
    while (true) {
      const int id = static_cast<int16_t>(header[0] | (header[1] << 8));
      if (id <= 0) break;
      const size_t length = static_cast<size_t>(header[2] | (header[3] << 8));
      if (id != id_) {  // another property: its value is skipped
        at += 4 + static_cast<int64_t>(length) + 1;
        if (!read_at(at, header, 4)) return std::nullopt;
        continue;
      }
      chunk_.resize(length + 1 + 4);
      if (!read_at(at + 4, chunk_.data(), chunk_.size()) || chunk_[length] != '\0') return std::nullopt;
      record.append(chunk_, 0, length);
      std::memcpy(header, chunk_.data() + length + 1, 4);
      at += 4 + static_cast<int64_t>(length) + 1;
      if (!with_body && head_complete(record)) break;
    }
    return decode_record(record, with_body);
  }

 private:
  static bool head_complete(std::string_view record) {
    size_t n = 0;
    return get_length(record, n) && record.size() >= n;
  }
  bool read_at(int64_t offset, void* data, size_t n) const {
    auto* p = static_cast<char*>(data);
    while (n > 0) {
      const ssize_t got = ::pread(fd_.get(), p, n, offset);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      p += got;
      n -= static_cast<size_t>(got);
      offset += got;
    }
    return true;
  }

  struct Fd {
    int fd = -1;
    ~Fd() {
      if (fd >= 0) ::close(fd);
    }
    int get() const { return fd; }
  };
  Fd fd_;
  std::string chunk_;
  IndexReader index_;
  int id_ = 0;
  std::string record_;
};

// ---- the search page's reads ----

std::string stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return "-";
  return std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" + std::to_string(st.st_mtim.tv_nsec);
}

// The file numbers of the first `count` hits of the query, in the order of
// the index's ranks.
std::vector<int32_t> first_hits(const std::string& index, const std::string& query, size_t count) {
  Settings settings;
  settings.max_results = static_cast<int>(count);
  StopWordTable stop_words;
  MetaNames meta_names;
  NullOutput quiet;
  SearchContext ctx{settings, stop_words, meta_names, quiet, quiet};
  const SearchResults results =
      collect_search_results(ctx, query, std::vector<std::string>{index}, structure_mask("", false));
  std::vector<int32_t> numbers;
  for (const IndexResults& one : results.indexes)
    for (const SearchHit& hit : one.hits) numbers.push_back(hit.file_number);
  return numbers;
}

// FNV-1a over every field of the texts read, so that two placements can be
// seen to give the same texts.
struct Digest {
  uint64_t value = 1469598103934665603ull;
  int64_t bytes = 0;
  void add(const std::optional<VisibleText>& text) {
    if (!text) {
      add_bytes("\x01missing");
      return;
    }
    for (const std::string* f : {&text->title, &text->headings, &text->counts, &text->body}) {
      add_bytes(*f);
      add_bytes(std::string_view("\0", 1));
    }
  }
  void add_bytes(std::string_view s) {
    bytes += static_cast<int64_t>(s.size());
    for (unsigned char c : s) value = (value ^ c) * 1099511628211ull;
  }
};

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t m = v.size() / 2;
  return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Microseconds that one call of `request` takes, the median of `rounds`;
// `before` runs untimed before each.
double timed(
    int rounds, const std::function<void()>& request, const std::function<void()>& before = [] {}) {
  std::vector<double> times;
  request();  // the first brings the pages in
  for (int r = 0; r < rounds; ++r) {
    before();
    const auto t0 = std::chrono::steady_clock::now();
    request();
    times.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return median(times);
}

// Drops the pages of these files from the page cache (their own pages only),
// so that the next read comes from the disk.
void evict(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::fdatasync(fd);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

int run_fetch(const std::string& index, const std::string& placement, const std::string& query, int rounds,
              Output& out) {
  const std::vector<int32_t> page = first_hits(index, query, kPageHits);
  const std::vector<int32_t> ranked = first_hits(index, query, kRelevanceDepth);
  if (page.empty()) fatal_error("The query \"" + query + "\" finds nothing in \"" + index + "\".");
  Digest digest;
  double kept = 0, opened = 0, cold = 0, heads = 0;
  const auto drop = [&] { evict({index, stored_text_path(index)}); };
  // What relevance ranking asks of the index for its statistics besides the
  // texts: the number of documents, counted over the file list.
  const double counted = timed(rounds, [&] {
    IndexReader reader;
    if (!reader.open(index) || !reader.check_format() || reader.count_files() <= 0)
      fatal_error("\"" + index + "\" lists no files.");
  });
  if (placement == "companion") {
    std::shared_ptr<IndexText> text = open_index_text(index);
    if (!text) fatal_error("\"" + index + "\" has no stored text beside it.");
    for (int32_t n : page) digest.add(text->read(n, true));
    Digest sink;
    // Kept open, as the standalone gateway keeps it: the two files' stamps
    // are compared for each request, then the hits are read.
    kept = timed(rounds, [&] {
      if (index_text_stamp(index) != text->stamp) fatal_error("The index changed.");
      for (int32_t n : page) sink.add(text->read(n, true));
    });
    // Opened for the request, as a CGI run opens it; and so from the disk.
    const auto request = [&] {
      const std::shared_ptr<IndexText> fresh = open_index_text(index);
      if (!fresh) fatal_error("The stored text cannot be opened.");
      for (int32_t n : page) sink.add(fresh->read(n, true));
    };
    opened = timed(rounds, request);
    heads = timed(rounds, [&] {
      for (int32_t n : ranked) sink.add(text->read(n, false));
    });
    cold = timed(rounds, request, drop);  // last: the others read from memory
  } else if (placement == "in-index") {
    InIndexText text;
    if (!text.open(index)) fatal_error("\"" + index + "\" keeps no text in its file list.");
    const std::string stamp = stamp_of(index);
    for (int32_t n : page) digest.add(text.read(n, true));
    Digest sink;
    kept = timed(rounds, [&] {
      if (stamp_of(index) != stamp) fatal_error("The index changed.");
      for (int32_t n : page) sink.add(text.read(n, true));
    });
    const auto request = [&] {
      InIndexText fresh;
      if (!fresh.open(index)) fatal_error("The index cannot be opened.");
      for (int32_t n : page) sink.add(fresh.read(n, true));
    };
    opened = timed(rounds, request);
    heads = timed(rounds, [&] {
      for (int32_t n : ranked) sink.add(text.read(n, false));
    });
    cold = timed(rounds, request, drop);
  } else {
    fatal_error("The placement is companion or in-index.");
  }
  out.printf(
      "kept_us %.1f\nopened_us %.1f\ncold_us %.1f\nheads_us %.1f\ncounted_us %.1f\nhits %zu %zu\ndigest %016llx %lld\n",
      kept, opened, cold, heads, counted, page.size(), ranked.size(), static_cast<unsigned long long>(digest.value),
      static_cast<long long>(digest.bytes));
  return 0;
}

int run_verify(const std::string& companion, const std::string& in_index, Output& out) {
  const std::shared_ptr<IndexText> a = open_index_text(companion);
  if (!a) fatal_error("\"" + companion + "\" has no stored text beside it.");
  InIndexText b;
  if (!b.open(in_index)) fatal_error("\"" + in_index + "\" keeps no text in its file list.");
  if (a->reader.documents() != b.documents()) {
    out.printf("documents differ: %lld and %lld\n", static_cast<long long>(a->reader.documents()),
               static_cast<long long>(b.documents()));
    return 1;
  }
  int64_t differ = 0;
  for (int64_t p = 0; p < b.documents(); ++p) {
    const int32_t n = file_number_at(p + 1);
    Digest x, y;
    x.add(a->read(n, true));
    y.add(b.read(n, true));
    if (x.value != y.value || x.bytes != y.bytes) ++differ;
  }
  out.printf("%lld documents, %lld differ\n", static_cast<long long>(b.documents()), static_cast<long long>(differ));
  return differ == 0 ? 0 : 1;
}

}  // namespace
}  // namespace kwest

int main(int argc, char** argv) {
  kwest::handle_interrupting_signals();
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);  // as kwestix does
  kwest::StreamOutput out(stdout);
  const std::vector<std::string> args(argv + 1, argv + argc);
  const kwest::RunResult result = kwest::run_to_end([&] {
    if (args.size() >= 2 && args[0] == "in-index") {
      kwest::Engine engine(out, out, kwest::Host::kProgram);
      kwest::run_in_index(engine, std::vector<std::string>(args.begin() + 1, args.end()));
      return 0;
    }
    if (args.size() == 5 && args[0] == "fetch")
      return kwest::run_fetch(args[1], args[2], args[3], std::stoi(args[4]), out);
    if (args.size() == 3 && args[0] == "verify") return kwest::run_verify(args[1], args[2], out);
    kwest::fatal_error(
        "usage: kwest-text-placement in-index KWESTIX-ARGS... | fetch INDEX companion|in-index QUERY ROUNDS | verify "
        "COMPANION-INDEX IN-INDEX-INDEX");
  });
  out.flush();
  if (result.fatal) std::fprintf(stderr, "kwest: %s\n", result.message.c_str());
  return result.status;
}
