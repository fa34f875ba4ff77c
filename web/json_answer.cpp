/*
 * Builds the JSON text of an answer by appending to one string in output order. The public
 * functions drive a JsonWriter, which places the commas itself but leaves it to its caller to pair
 * the brackets and to follow each key with one value. Stored texts are escaped from the configured
 * charset, while titles and excerpts of hits are written as UTF-8.
 */
#include "web/json_answer.h"

#include "text/references.h"
#include "web/escaping.h"

namespace kwest::web {
namespace {

// Writes JSON text, putting the commas between members and elements.
class JsonWriter {
 public:
  explicit JsonWriter(Charset charset) : charset_(charset) {}
  // An object or array is itself an entry of what encloses it, so it may need a comma before it;
  // its own first entry must not get one.
  void open(char bracket) {
    separate();
    out_ += bracket;
    first_ = true;
  }
  // The closed value now counts as an entry of its parent, even when it was empty, so what follows
  // gets a comma. This is why one flag does for all levels of nesting.
  void close(char bracket) {
    out_ += bracket;
    first_ = false;
  }
  // Setting first_ again after the colon lets the value pass separate() without a comma: a later
  // member "page" with 2 comes out as ,"page":2.
  void key(std::string_view name) {
    separate();
    append_json_string(out_, name, charset_);
    out_ += ':';
    first_ = true;
  }
  void text(std::string_view value) {
    separate();
    append_json_string(out_, value, charset_);
  }
  void number(int64_t value) {
    separate();
    out_ += std::to_string(value);
  }
  void member(std::string_view name, std::string_view value) {
    key(name);
    text(value);
  }
  // A member whose value is UTF-8 already, whatever the stored texts are.
  void utf8_member(std::string_view name, std::string_view value) {
    key(name);
    // Adds no comma right after a key; it clears first_, so that the next member gets one.
    separate();
    append_json_string(out_, value, Charset::kUtf8);
  }
  void member(std::string_view name, int64_t value) {
    key(name);
    number(value);
  }
  // Moves the text out, so the writer is spent after this call.
  std::string finish() { return std::move(out_) + "\n"; }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }

  Charset charset_;
  std::string out_;
  bool first_ = true;
};

void write_pairs(JsonWriter& json, const std::vector<std::pair<std::string, std::string>>& pairs, bool skip_empty) {
  json.open('{');
  for (const auto& [name, value] : pairs) {
    if (!skip_empty || !value.empty()) json.member(name, value);
  }
  json.close('}');
}

void write_hit(JsonWriter& json, const SearchHit& hit, int64_t rank, const WebConfig& config,
               const std::optional<Excerpt>& excerpt) {
  json.open('{');
  json.member("rank", rank);
  json.member("score", hit.score);
  json.member("path", hit.path);
  json.member("link", hit_link(config, hit.path));
  // The title as text: in UTF-8 with its character references decoded.
  json.utf8_member("title", decode_references(utf8_text(hit.title, config.charset)));
  // Without an excerpt both members are still written, as empty strings, so the hits all have the
  // same fields.
  json.utf8_member("excerpt", excerpt ? excerpt->text : std::string());
  json.utf8_member("excerpt_html", excerpt ? excerpt->html : std::string());
  json.member("size", hit.size);
  json.key("properties");
  write_pairs(json, hit.properties, false);
  json.close('}');
}

}  // namespace

std::string json_answer(const SearchRequest& request, const ResultPage& page, const SearchResults& results,
                        const std::string& message, const WebConfig& config, const PageNotes& notes,
                        const std::vector<std::optional<Excerpt>>& excerpts) {
  JsonWriter json(config.charset);
  json.open('{');
  json.member("query", request.query);
  json.member("set", request.set);
  json.member("parts", request.parts);
  json.member("page", page.page);
  json.member("hits_per_page", page.hits_per_page);
  json.member("pages", page.pages);
  json.member("total", page.total);
  json.member("outcome", page.outcome.key);
  json.member("message", message);
  json.member("took_ms", notes.took_ms);
  // This member and the next are left out when they do not apply, so a reader must take their
  // absence as "none" and "no".
  if (!notes.suggestion.empty()) json.member("suggestion", notes.suggestion);
  if (notes.phrases_as_words) json.member("phrases_as_words", int64_t{1});
  json.key("indexes");
  json.open('[');
  for (const IndexResults& index : results.indexes) {
    json.open('{');
    // Header lines without a value (the format line, a bare "#") are left out.
    json.key("header");
    write_pairs(json, index.header, true);
    json.member("total", index.total);
    json.close('}');
  }
  json.close(']');
  json.key("hits");
  json.open('[');
  // Ranks count through the whole answer: page 3 at 10 hits a page starts at (3 - 1) * 10 + 1 =
  // 21.
  int64_t rank = page.first_rank();
  // The excerpts may be fewer than the hits (none by default); hits past their end get no excerpt.
  for (size_t h = 0; h < page.hits.size(); ++h)
    write_hit(json, *page.hits[h].hit, rank++, config, h < excerpts.size() ? excerpts[h] : std::nullopt);
  json.close(']');
  json.close('}');
  return json.finish();
}

std::string json_ending(std::string_view outcome, const std::string& message, Charset charset) {
  JsonWriter json(charset);
  json.open('{');
  json.member("outcome", outcome);
  json.member("message", message);
  json.close('}');
  return json.finish();
}

}  // namespace kwest::web
