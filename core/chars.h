// The engine's one fixed byte classification: the ASCII classes of the "C"
// locale, whatever the process locale. Bytes 128 to 255 belong to no class, and
// case folding maps only A to Z onto a to z.
#pragma once

namespace kwest {

inline bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }
inline bool is_upper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
inline bool is_lower(unsigned char c) { return c >= 'a' && c <= 'z'; }
inline bool is_letter(unsigned char c) { return is_upper(c) || is_lower(c); }
inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
inline bool is_punct(unsigned char c) {
  return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}
inline bool is_control(unsigned char c) { return c < 32 || c == 127; }

inline unsigned char fold(unsigned char c) { return is_upper(c) ? static_cast<unsigned char>(c + 32) : c; }
inline char fold_char(char c) { return static_cast<char>(fold(static_cast<unsigned char>(c))); }
inline unsigned char to_upper(unsigned char c) { return is_lower(c) ? static_cast<unsigned char>(c - 32) : c; }

}  // namespace kwest
