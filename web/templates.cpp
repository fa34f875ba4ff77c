/*
 * Fetches each text a page is made of, from the administrator's folder or the built-in defaults,
 * and cuts it once into literal pieces and numbered slots, so that rendering only joins strings. A
 * slot is a name's position in one of the lists below, and render() takes its values by that
 * position. Loading stops at the first bad text and hands back the reason. The style sheet alone
 * is kept uncut.
 */
#include "web/templates.h"

#include <fstream>
#include <sstream>

#include "web/default_templates.h"

namespace kwest::web {
namespace {

// A template file larger than this is refused.
constexpr size_t kMaxTemplateBytes = 256 * 1024;

// The order is a contract with HeaderSlot in web/templates.h: "query" stands at index 3 here and
// kHeadQuery is 3, so values[kHeadQuery] fills {{query}}. A name moved on one side alone would put
// values in the wrong places. The same holds for the lists below and their enums.
const std::vector<std::string_view> kHeaderNames = {"site",    "self",  "base",    "query", "sets",  "parts",
                                                    "summary", "first", "charset", "took",  "advice"};
const std::vector<std::string_view> kHitNames = {"rank", "score",      "link",    "title",   "title_link", "path",
                                                 "size", "properties", "excerpt", "details", "size_note"};
const std::vector<std::string_view> kFooterNames = {"site", "pages"};
const std::vector<std::string_view> kErrorNames = {"site", "base", "status", "message", "charset"};
const std::vector<std::string_view> kMessageNames = {"query", "name", "total"};
const std::vector<std::string_view> kOpenSearchNames = {"site", "search", "charset"};

// The administrator's file of that name, or the built-in text.
bool template_text(const std::string& dir, std::string_view name, std::string& text, std::string& problem) {
  text = std::string(default_template(name));
  if (dir.empty()) return true;
  std::ifstream in(dir + "/" + std::string(name), std::ios::binary);
  // A file that cannot be opened is no error: the built-in text already in `text` stands.
  if (!in) return true;
  // One byte more than the limit is asked for: a file of exactly 262144 bytes passes, while a
  // longer one yields 262145 and is refused without reading the rest.
  std::string read(kMaxTemplateBytes + 1, '\0');
  in.read(read.data(), static_cast<std::streamsize>(read.size()));
  read.resize(static_cast<size_t>(in.gcount()));
  if (read.size() > kMaxTemplateBytes) {
    problem = std::string(name) + " is too large";
    return false;
  }
  text = std::move(read);
  return true;
}

bool load_one(const std::string& dir, std::string_view name, const std::vector<std::string_view>& names, Template& tmpl,
              std::string& problem) {
  std::string text;
  if (!template_text(dir, name, text, problem)) return false;
  if (tmpl.parse(text, names, problem)) return true;
  problem = std::string(name) + ": " + problem;
  return false;
}

// messages.txt: one "key text" a line, '#' comments, CR before LF ignored.
bool parse_messages(const std::string& text, Templates& templates, std::string& problem) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    const size_t blank = line.find_first_of(" \t");
    // A key with no blank after it is skipped and leaves an earlier text in place. A key followed
    // only by blanks gets an empty text, which replaces the earlier one.
    if (blank == std::string::npos) continue;
    const size_t start = line.find_first_not_of(" \t", blank);
    Template t;
    if (!t.parse(start == std::string::npos ? "" : std::string_view(line).substr(start), kMessageNames, problem)) {
      problem = "messages.txt: " + problem;
      return false;
    }
    templates.messages[line.substr(0, blank)] = std::move(t);
  }
  return true;
}

// The built-in texts, then those of the administrator's messages.txt, which
// replace the built-in text of each key they give.
bool load_messages(const std::string& dir, Templates& templates, std::string& problem) {
  std::string text;
  if (!parse_messages(std::string(default_template("messages.txt")), templates, problem)) return false;
  return template_text(dir, "messages.txt", text, problem) && parse_messages(text, templates, problem);
}

}  // namespace

// Cuts `text` into literal and slot pieces in turn: "Hi {{name}}!" with kMessageNames gives "Hi ",
// slot 1 and "!". Names must match exactly, so "{{ name }}" is unknown. On false, the pieces cut
// before the fault remain.
bool Template::parse(std::string_view text, const std::vector<std::string_view>& names, std::string& problem) {
  pieces_.clear();
  while (!text.empty()) {
    const size_t open = text.find("{{");
    pieces_.push_back(Piece{std::string(text.substr(0, open)), -1});
    if (open == std::string_view::npos) break;
    const size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) {
      problem = "a {{ is never closed";
      return false;
    }
    const std::string_view name = text.substr(open + 2, close - open - 2);
    int slot = -1;
    for (size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) slot = static_cast<int>(i);
    }
    if (slot < 0) {
      problem = "unknown placeholder {{" + std::string(name) + "}}";
      return false;
    }
    pieces_.push_back(Piece{"", slot});
    text.remove_prefix(close + 2);
  }
  return true;
}

void Template::render(std::string& out, const std::vector<std::string>& values) const {
  for (const Piece& p : pieces_) {
    if (p.slot < 0) {
      // A slot past the end of a shorter `values` adds nothing.
      out += p.text;
    } else if (static_cast<size_t>(p.slot) < values.size()) {
      out += values[static_cast<size_t>(p.slot)];
    }
  }
}

// An unknown key gives "", the same as a message whose text is empty.
std::string Templates::message(std::string_view key, const std::vector<std::string>& values) const {
  std::string out;
  const auto found = messages.find(key);
  if (found != messages.end()) found->second.render(out, values);
  return out;
}

// The first failure ends the chain, so `problem` tells of one file only, and the members loaded
// before it have already been replaced.
bool load_templates(const std::string& dir, Templates& templates, std::string& problem) {
  return load_one(dir, "header.html", kHeaderNames, templates.header, problem) &&
         load_one(dir, "hit.html", kHitNames, templates.hit, problem) &&
         load_one(dir, "footer.html", kFooterNames, templates.footer, problem) &&
         load_one(dir, "error.html", kErrorNames, templates.error, problem) &&
         load_one(dir, "opensearch.xml", kOpenSearchNames, templates.opensearch, problem) &&
         load_messages(dir, templates, problem) && template_text(dir, "style.css", templates.style, problem);
}

}  // namespace kwest::web
