// directive_reference: prints the directive reference of kwest.conf(5) in
// roff, from the directive tables that the configuration reader and the two
// document sources match lines with, so the page names exactly the
// directives a configuration file can hold, in matching order, with how each
// is found, its value kind, its default and what it is for.
#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "config/config_file.h"
#include "config/directive_table.h"
#include "sources/fs_config.h"
#include "sources/http_config.h"

namespace {

using kwest::DirectiveValue;

bool is_alnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// One byte as a reader of the page should see it: printable ASCII as itself
// (escaped for roff), anything else in hexadecimal.
std::string shown_byte(unsigned char c) {
  if (c <= ' ' || c > '~') {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", c);
    return text;
  }
  if (c == '\\') return "\\e";
  if (c == '-') return "\\-";
  return std::string(1, static_cast<char>(c));
}

// A set of bytes, in its order (which matters for WordCharacters): runs of
// three or more consecutive letters, digits or bytes above 0x7F as
// "first-last", other bytes one by one, separated by blanks.
std::string byte_list(std::string_view bytes) {
  std::string text;
  for (size_t i = 0; i < bytes.size();) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const bool high = first > 0x7F;
    size_t end = i + 1;
    if (high || is_alnum(first)) {
      while (end < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[end]);
        if (c != first + (end - i) || (!high && !is_alnum(c))) break;
        ++end;
      }
    }
    if (end - i < 3) end = i + 1;
    if (!text.empty()) text += ' ';
    text += shown_byte(first);
    if (end - i > 1) text += "\\-" + shown_byte(static_cast<unsigned char>(bytes[end - 1]));
    i = end;
  }
  return text;
}

// Roff text of an ordinary value: each byte escaped, a leading dot or quote
// kept from being read as a request.
std::string roff_text(std::string_view value) {
  std::string text = value.empty() || (value[0] != '.' && value[0] != '\'') ? "" : "\\&";
  for (char c : value) text += c == ' ' ? std::string(" ") : shown_byte(static_cast<unsigned char>(c));
  return text;
}

// The default as the page shows it: character sets byte by byte, other
// values as a line would carry them.
std::string shown_default(std::string_view name, DirectiveValue kind, const std::string& value) {
  if (value.empty()) return "none";
  const bool byte_set = kind == DirectiveValue::kText && name.find("Char") != std::string_view::npos;
  return "\\fB" + (byte_set ? byte_list(value) : roff_text(value)) + "\\fR";
}

std::string sentence(std::string_view description) {
  std::string text = roff_text(description);
  if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
  return text + ".";
}

template <typename Target>
void print_table(const char* title, const char* introduction, std::span<const kwest::Directive<Target>> table) {
  std::printf(".SS \"%s\"\n%s\n", title, introduction);
  for (const kwest::Directive<Target>& row : table) {
    std::printf(".TP\n.B %s", std::string(row.name).c_str());
    if (!row.qualifier.empty()) std::printf(" \"%s\"", std::string(row.qualifier).c_str());
    std::printf("\n(%s, %s; default: %s)\n", std::string(kwest::directive_match_name(row.match)).c_str(),
                std::string(kwest::directive_value_name(row.kind)).c_str(),
                shown_default(row.name, row.kind, row.target.default_value()).c_str());
    std::printf("%s\n", sentence(row.description).c_str());
  }
}

}  // namespace

int main() {
  print_table("Core directives", "Every run knows these, in this order.", kwest::config_directives());
  print_table("File-system directives",
              "Index runs of the file-system source (the default, \\fB\\-S fs\\fR) know these.",
              kwest::fs_directives());
  print_table("Crawler directives", "Index runs of the crawler (\\fB\\-S http\\fR) know these.",
              kwest::http_directives());
  return 0;
}
