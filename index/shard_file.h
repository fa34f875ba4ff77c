// A shard file is the first half of an index run, written by one shard of a
// sharded build: the unranked words of its documents in word order (the
// entries of a spill file, index/spill_files.h), its file list with each
// file's word count and properties, and what the join needs to know that the
// shards belong together. The join reads every shard's words side by side
// through one SpillJoiner and writes the index as one index run over all
// their documents would have (driver/join_mode.cpp).
//
// Layout: the line "KWEST SHARD 1", the word entries, then the tail, made of
// numbers in 7-bit groups (as in spill files) and strings (their size, then
// their bytes):
//   identity (string), file count, per file: path, title, size, word count,
//   property count and per property its meta id and value;
//   meta-name count, per name: name, id, is property, property only;
//   mark count, per mark: word, offset;
//   part count, per part: name (string), bytes (string): parts that travel
//   with the shard, such as documents' stored text; a join refuses a name it
//   does not know, so that nothing a shard holds is dropped unseen;
// and last 16 bytes: the offset of the tail (8 bytes, little-endian) and
// "SHARDEND".
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "config/meta_names.h"
#include "core/word_order.h"
#include "index/spill_files.h"
#include "index/store.h"

namespace kwest {

inline constexpr char kShardFileMark[] = "KWEST SHARD 1\n";
// The part of a shard that keeps stored text: the identity of the stored
// text beside the shard file (stored_text_path of its path), one record for
// each of the shard's files in their order.
inline constexpr char kStoredTextPart[] = "stored-text";

// A part that travels with a shard: a name and its bytes.
struct ShardPart {
  std::string name;
  std::string bytes;
};

// What a shard file holds besides its words.
struct ShardTail {
  std::string identity;
  FileList files;                    // as its index run entered them
  std::vector<int32_t> word_counts;  // of the files, in their order
  std::vector<MetaNameEntry> meta_names;
  std::vector<ShardPart> parts;
  SpillFile words;  // where the word entries lie, with their marks
};

// Writes the shard file of an index run: the store's words, in memory or
// already in `spill`'s files (joined here into one stream), and its files.
// The file is put in place only when complete; false (with the errno) when
// it could not be written, the target then untouched.
bool write_shard_file(const std::string& path, IndexStore& store, WordSpill& spill, const std::string& identity,
                      const MetaNames& meta_names, const std::vector<ShardPart>& parts, int& error);

// Reads the tail of a shard file; false with a reason when it is no shard
// file or a damaged one.
bool read_shard_tail(const std::string& path, ShardTail& tail, std::string& reason);

}  // namespace kwest
