// What the files that go with an index file share: its stored text
// (index/stored_text.h) and its word directory (index/word_directory.h) are
// each named by an identity that the index records among its meta names, as
// the entry "<kind><identity>)", and that the file repeats; their tables, and
// the tail of a shard file (index/shard_file.h), hold little-endian numbers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/meta_names.h"

namespace kwest {

// A new identity: kCompanionIdentityDigits hexadecimal digits from the
// system's random source.
constexpr size_t kCompanionIdentityDigits = 32;
std::string new_companion_identity();
bool is_companion_identity(std::string_view text);
// The meta-name entry of an identity, for a kind such as "(stored-text:".
std::string companion_identity_entry(std::string_view kind, std::string_view identity);
// The identity that the names record for the kind, "" for none.
std::string companion_identity_in(const MetaNames& names, std::string_view kind);
// Renames the kind's identity entries of a merged index's names, every id
// kept: with `identity`, the first one names it; the others (all, without
// it) are given names that are no identity. Names whose ids are not given
// out in order, or with an identity and no entry of the kind, stay as they are.
void rename_companion_entries(MetaNames& names, std::string_view kind, std::string_view identity);

// Appends the low `bytes` bytes of a number, lowest first.
void put_little_endian(std::string& out, uint64_t value, int bytes);
// The number of `bytes` bytes, lowest first.
uint64_t get_little_endian(const unsigned char* at, int bytes);

}  // namespace kwest
