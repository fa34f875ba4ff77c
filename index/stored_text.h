// The stored text of an index: each document's visible text (title, headings
// and body), kept in a companion file beside the index file, "<index>.text",
// for the excerpts, phrases and relevance ranking of the search page. The
// index file itself stays what every reader of it reads; it names the stored
// text that belongs to it by an identity, an entry of its meta-name line that
// the companion file repeats in its first lines, so that a reader never pairs
// an index with the text of another run.
//
// The file: the line "KwestText 1", the identity line, one record for each
// document in file-list order (the length of its first zstd frame, that
// frame with the title, headings and word counts, then a frame with the
// body; each field a length and its bytes), the table of where each frame begins
// (one more entry for the end of the last), 8-byte little-endian numbers,
// then a trailer: the number of documents, the table's offset and the mark
// "KwTxEnd\n". A search reads the trailer, two table entries and the one
// frame that it needs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/meta_names.h"
#include "core/files.h"
#include "index/companion_file.h"
#include "text/visible_text.h"

namespace kwest {

// The companion file of an index file.
std::string stored_text_path(const std::string& index_path);

// The kind of the meta-name entry that records the identity in the index
// (index/companion_file.h); readers of the index read past it as a meta name
// that no word record uses.
inline constexpr std::string_view kStoredTextEntry = "(stored-text:";

// Writes a stored text in file-list order. The file is written beside its
// target and renamed over it by commit(), so that a failed run leaves the
// previous one in place.
class StoredTextWriter {
 public:
  // False when the file cannot be created.
  bool open(const std::string& path, const std::string& identity);
  // The next document's text.
  void add(const VisibleText& text);
  // The next document's text as another stored text holds it (a frame that
  // StoredTextReader::frame gave): merges and joins copy frames unchanged.
  void add_frame(std::string_view frame);
  int64_t documents() const { return static_cast<int64_t>(starts_.size()); }
  bool failed() const { return file_.failed(); }
  int error() const { return file_.error(); }
  // Writes the table and the trailer, then renames; false on any failure.
  bool commit();

 private:
  AtomicFile file_;
  std::vector<int64_t> starts_;
  std::string frame_;
};

class StoredTextReader {
 public:
  StoredTextReader() = default;
  ~StoredTextReader();
  StoredTextReader(const StoredTextReader&) = delete;
  StoredTextReader& operator=(const StoredTextReader&) = delete;

  // Opens the stored text at path and checks that it is whole and that it
  // records this identity (any identity when identity is empty); false
  // otherwise, and the reader then reads nothing.
  bool open(const std::string& path, const std::string& identity);
  bool is_open() const { return fd_ >= 0; }
  int64_t documents() const { return count_; }
  const std::string& identity() const { return identity_; }

  // The text of the document at this place of the file list (from 0), read
  // and decompressed on the calling thread; nullopt when the place is out of
  // range or its frame is damaged. Safe from several threads at once.
  // Without the body, only the first frame is decompressed: ranking reads
  // the title, the headings and the word counts.
  std::optional<VisibleText> read(int64_t position, bool with_body = true) const;
  // The compressed frame of that document, as add_frame takes it.
  std::optional<std::string> frame(int64_t position) const;

 private:
  bool read_at(int64_t offset, void* data, size_t n) const;
  // Where the record of that place lies; false when out of range or damaged.
  bool bounds(int64_t position, int64_t& start, int64_t& end) const;

  int fd_ = -1;
  int64_t count_ = 0;
  int64_t table_ = 0;
  int64_t frames_end_ = 0;
  std::string identity_;
};

// Joins stored texts made apart (one for each part of a walk, say) into one,
// their documents one after another in the order of the list, under the
// identity given. False with message set when a piece cannot be read or the
// result cannot be written.
bool join_stored_texts(const std::vector<std::string>& pieces, const std::string& path, const std::string& identity,
                       std::string& message);

}  // namespace kwest
