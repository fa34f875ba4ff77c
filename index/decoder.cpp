// The decoded form of an index file (-D): its header lines, the digits of
// the offsets line, one line per word record with the record's numbers, then
// the rest of the file as text lines, each shown up to its first 0x00 byte.

#include <cstdio>

#include "core/output.h"
#include "index/reader.h"

namespace kwest {
namespace {

// Collects the listing and hands it to the output in large pieces.
class Listing {
 public:
  explicit Listing(Output& out) : out_(out) {}
  ~Listing() { flush(); }
  void put(char c) {
    text_.push_back(c);
    if (text_.size() >= kPiece) flush();
  }
  void write(std::string_view s) {
    text_.append(s);
    if (text_.size() >= kPiece) flush();
  }
  void number(long long value) {
    char field[32];
    int n = std::snprintf(field, sizeof field, " %lld", value);
    write(std::string_view(field, static_cast<size_t>(n)));
  }
  void flush() {
    if (!text_.empty()) out_.write(text_);
    text_.clear();
  }

 private:
  static constexpr size_t kPiece = 1 << 16;
  Output& out_;
  std::string text_;
};

}  // namespace

void decode_index(IndexReader& index, Output& out, int verbosity) {
  index.read_offsets_table();
  const bool show_paths = verbosity == 4;
  if (show_paths) index.read_file_offsets();
  ByteReader& in = index.stream();
  Listing listing(out);
  std::string line;

  in.seek(0);
  while (in.peek() == '#' && in.read_line(line, kIndexLineCapacity)) listing.write(line);
  // The offsets line's 2160 digits; its LF starts the first word's line.
  if (in.read_line(line, kOffsetsLineLength)) listing.write(line);

  const int64_t records_end = index.records_end();
  // Once the word records are done, the rest of the file prints as lines.
  auto copy_rest = [&] {
    listing.put('\n');
    while (in.read_line(line, kIndexLineCapacity)) listing.write(std::string_view(line.c_str()));
  };

  bool number_mode = false;  // after a record's ':', whose first number follows at once
  int field = 0;             // file number, rank, structure bits, meta id
  while (true) {
    if (!number_mode) {
      // Word mode: the word's bytes print as they are, up to its ':'.
      const int c = in.get();
      if (c < 0) return;
      listing.put(static_cast<char>(c));
      if (c != ':') continue;
      number_mode = true;
      field = 0;
    } else if (in.get() < 0) {
      return;
    }
    // Number mode: one number, or the record's end.
    uint32_t value = 0;
    bool record_ends = false;
    while (true) {
      const int b = in.get();
      if (b < 0) return;
      if (in.tell() == records_end) {
        copy_rest();
        return;
      }
      if (b == 0) {
        record_ends = true;
        break;
      }
      value = value * 128u + static_cast<uint32_t>(b & 0x7F);
      if (!(b & 0x80)) break;
    }
    if (record_ends) {
      listing.put('\n');
      number_mode = false;
      continue;
    }
    if (value == 0) continue;
    const int32_t number = static_cast<int32_t>(value);
    if (!show_paths) {
      listing.number(number);
    } else if (field == 0) {
      const std::string file_line = index.read_file_line(number, nullptr);
      listing.put(' ');
      listing.write(file_line_path(file_line));
    } else if (field == 1) {
      listing.number(number);
    }
    field = (field + 1) % 4;
  }
}

}  // namespace kwest
