/*
 * Makes, checks and finds the identities that tie an index to its companion files, and packs the
 * numbers in their tables. An identity travels inside a meta name, so lookup strips the kind and
 * the closing parenthesis and tests what is left; renaming after a merge relies on that test
 * failing for its replacement names.
 */
#include "index/companion_file.h"

#include <random>
#include <utility>

namespace kwest {

std::string new_companion_identity() {
  std::random_device random;
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string identity;
  while (identity.size() < kCompanionIdentityDigits) {
    const unsigned value = random();
    // Eight digits come from each draw, lowest four bits first: 0x1A gives "a1000000", and 32
    // digits take four draws.
    for (int i = 0; i < 8 && identity.size() < kCompanionIdentityDigits; ++i)
      identity.push_back(kDigits[(value >> (4 * i)) & 0xF]);
  }
  return identity;
}

bool is_companion_identity(std::string_view text) {
  if (text.size() != kCompanionIdentityDigits) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string companion_identity_entry(std::string_view kind, std::string_view identity) {
  return std::string(kind) + std::string(identity) + ")";
}

std::string companion_identity_in(const MetaNames& names, std::string_view kind) {
  // The first entry with a valid identity wins; one such as "(stored-text:merged1)" is passed
  // over.
  for (const MetaNameEntry& entry : names.entries()) {
    std::string_view name = entry.name;
    if (name.substr(0, kind.size()) != kind) continue;
    name.remove_prefix(kind.size());
    if (!name.empty() && name.back() == ')') name.remove_suffix(1);
    if (is_companion_identity(name)) return std::string(name);
  }
  return std::string();
}

void rename_companion_entries(MetaNames& names, std::string_view kind, std::string_view identity) {
  // Built aside, so that an early return leaves the caller's names untouched.
  MetaNames renamed;
  bool named = false;
  int dropped = 0;
  for (const MetaNameEntry& entry : names.entries()) {
    std::string name = entry.name;
    if (std::string_view(name).substr(0, kind.size()) == kind) {
      // Only the first entry of the kind takes the identity; a second becomes "merged1", which
      // is_companion_identity rejects by its length.
      if (!identity.empty() && !named) {
        name = companion_identity_entry(kind, identity);
        named = true;
      } else {
        // A name that is no identity; unique, as the list's names are.
        do name = std::string(kind) + "merged" + std::to_string(++dropped) + ")";
        while (names.find(name) || renamed.find(name));
      }
    }
    const MetaNameEntry& added = renamed.append(name, entry.is_property, entry.property_only);
    // The ids are given out in order: a list whose ids are not is left as it is.
    if (added.id != entry.id) return;
  }
  if (!identity.empty() && !named) return;
  names = std::move(renamed);
}

void put_little_endian(std::string& out, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

uint64_t get_little_endian(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  // Starts from the highest byte: 0x34 0x12 gives 0x12, then 0x1234.
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

}  // namespace kwest
