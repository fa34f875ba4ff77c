#include "merge/record_writer.h"

#include "core/text.h"

namespace kwest {

bool RecordWriter::first_time(uint64_t pair, bool large) {
  if (large) return seen_large_.insert(pair).second;
  for (uint64_t p : seen_small_)
    if (p == pair) return false;
  seen_small_.push_back(pair);
  return true;
}

void RecordWriter::write(const std::string& word, const std::vector<const std::vector<StoredLocation>*>& lists) {
  if (!word.empty()) {
    int slot = index_slot(static_cast<unsigned char>(word[0]));
    if (slot >= 0 && offsets_[slot] == 0) offsets_[slot] = out_.offset();
  }
  record_.assign(word);
  record_.push_back(':');
  seen_small_.clear();
  seen_large_.clear();
  size_t total = 0;
  for (const std::vector<StoredLocation>* list : lists) total += list->size();
  const bool large = total > kLinearSeenLimit;
  if (large) seen_large_.reserve(total);
  for (const std::vector<StoredLocation>* list : lists) {
    for (const StoredLocation& l : *list) {
      // A location that cannot be stored (only a damaged input gives one)
      // would put the record's numbers out of step.
      if (l.file_number <= 0 || l.rank <= 0 || l.structure <= 0 || l.meta_id <= 0) continue;
      const uint64_t pair =
          (static_cast<uint64_t>(static_cast<uint32_t>(l.file_number)) << 32) | static_cast<uint32_t>(l.meta_id);
      if (!first_time(pair, large)) continue;
      append_number(record_, static_cast<uint32_t>(l.file_number));
      append_number(record_, static_cast<uint32_t>(l.rank));
      append_number(record_, static_cast<uint32_t>(l.structure));
      append_number(record_, static_cast<uint32_t>(l.meta_id));
    }
  }
  record_.push_back('\0');
  out_.write(record_);
}

void report_redundant(Output& progress, long long count, const char* what) {
  if (count == 0)
    progress.printf("no redundant %ss.", what);
  else
    progress.printf("%lld redundant %s%s.", count, what, plural(count));
}

}  // namespace kwest
