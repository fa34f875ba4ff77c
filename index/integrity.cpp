#include "index/integrity.h"

#include <cstdint>
#include <iterator>

namespace kwest {
namespace {

constexpr const char* kCutShort = "is cut short";

bool all_digits(const std::string& text, size_t from, size_t n) {
  if (from + n > text.size()) return false;
  for (size_t i = from; i < from + n; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

int64_t field_value(const std::string& text, size_t from) {
  int64_t value = 0;
  for (size_t i = from; i < from + kOffsetDigits; ++i) value = value * 10 + (text[i] - '0');
  return value;
}

// Reads the bytes [from, to) of the file; false when the file ends first.
bool read_span(ByteReader& in, int64_t from, int64_t to, std::string& bytes) {
  bytes.clear();
  if (to < from) return false;
  in.seek(from);
  bytes.resize(static_cast<size_t>(to - from));
  return in.read(bytes.data(), bytes.size()) == bytes.size();
}

// The header lines and the offsets line; where the word records begin, or
// -1 with the damage in `damage`.
int64_t check_head(ByteReader& in, std::string& damage) {
  in.seek(0);
  std::string line;
  int lines = 0;
  while (in.peek() == '#') {
    if (!in.read_line(line, kIndexLineCapacity) || line.back() != '\n') {
      damage = in.at_end() ? kCutShort : "has a damaged header";
      return -1;
    }
    // Header lines are text; a 0x00 byte in one is damage.
    if (line.find('\0') != std::string::npos) {
      damage = "has a damaged header";
      return -1;
    }
    ++lines;
  }
  if (lines < 2) {
    damage = in.at_end() ? kCutShort : "has a damaged header";
    return -1;
  }
  // Exactly the 135 fields of 16 digits and the LF.
  if (!in.read_line(line, kOffsetsLineLength + 1) || line.size() != kOffsetsLineLength || line.back() != '\n' ||
      !all_digits(line, 0, kOffsetsLineLength - 1)) {
    damage = in.at_end() ? kCutShort : "has a damaged offsets line";
    return -1;
  }
  return in.tell();
}

}  // namespace

std::string find_index_damage(IndexReader& reader, IntegrityDepth depth) {
  ByteReader& in = reader.stream();
  const int64_t size = in.size();
  std::string damage;
  const int64_t records_begin = check_head(in, damage);
  if (records_begin < 0) return damage;

  reader.read_offsets_table();
  const OffsetsTable& slots = reader.offsets();
  const int64_t stop_words = slots[kStopWordsSlot], file_list = slots[kFileListSlot],
                file_offsets = slots[kFileOffsetsSlot], meta_names = slots[kMetaNamesSlot];
  // The sections follow one another in this order, each where the one before
  // it ends; the meta names line is the last of the file.
  const int64_t order[] = {records_begin, stop_words, file_list, file_offsets, meta_names};
  for (int64_t at : order)
    if (at > size) return kCutShort;
  for (size_t i = 1; i < std::size(order); ++i)
    if (order[i] < order[i - 1] || order[i] <= 0) return "has a damaged offsets line";
  if (meta_names >= size) return kCutShort;
  for (int slot = 0; slot < kFirstCharSlots; ++slot) {
    const int64_t at = slots[slot];
    if (at != 0 && (at < records_begin || at >= stop_words)) return "has a damaged offsets line";
  }

  std::string bytes;
  // The stop words: one line that ends where the file list begins.
  if (!read_span(in, stop_words, file_list, bytes)) return kCutShort;
  if (bytes.empty() || bytes.back() != '\n' || bytes.find('\n') != bytes.size() - 1) return "has damaged stop words";

  // The meta names: one line, the file's last; a file that does not end
  // with its LF was cut.
  if (!read_span(in, meta_names, size, bytes)) return kCutShort;
  if (bytes.empty() || bytes.back() != '\n') return kCutShort;
  if (bytes.find('\n') != bytes.size() - 1) return "has damaged meta names";

  // The file offsets: one 16-digit field per entry of the file list, each
  // inside the list and after the one before it, then LF.
  if (!read_span(in, file_offsets, meta_names, bytes)) return kCutShort;
  if (bytes.empty() || bytes.back() != '\n' || (bytes.size() - 1) % kOffsetDigits != 0 ||
      !all_digits(bytes, 0, bytes.size() - 1))
    return "has damaged file offsets";
  const size_t fields = (bytes.size() - 1) / kOffsetDigits;
  int64_t previous = file_list - 1;
  for (size_t i = 0; i < fields; ++i) {
    const int64_t at = field_value(bytes, i * kOffsetDigits);
    if (at <= previous || at >= file_offsets) return "has damaged file offsets";
    previous = at;
  }
  if (fields > 0 && field_value(bytes, 0) != file_list) return "has damaged file offsets";
  if (depth == IntegrityDepth::kSections) return std::string();
  // Every entry of the list, read one after another, starts where its
  // offset says, and the last ends where the file offsets begin.
  in.seek(file_list);
  std::string line;
  for (size_t i = 0; i < fields; ++i) {
    if (in.tell() != field_value(bytes, i * kOffsetDigits)) return "has a damaged file list";
    if (!reader.read_file_entry(line, nullptr) || line.back() != '\n') return "has a damaged file list";
  }
  if (in.tell() != file_offsets) return "has a damaged file list";

  if (depth == IntegrityDepth::kRecords) {
    // The records are walked from the first to where they end; a walk that
    // stops early met damage.
    in.seek(records_begin);
    std::string word;
    while (in.tell() < stop_words) {
      if (!reader.read_record_word(word)) return "has damaged word records";
      reader.skip_record_locations();
    }
    if (in.tell() != stop_words) return "has damaged word records";
  }
  return std::string();
}

}  // namespace kwest
