// The templates an administrator can edit: header, hit, footer, error page,
// the page's texts (messages.txt), the style sheet and the OpenSearch
// description. A template is text with {{name}} placeholders, checked when
// read; every value put in is HTML that the gateway escaped.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kwest::web {

class Template {
 public:
  // Reads text with placeholders among `names`; false with the reason when a
  // placeholder is unknown or never closed.
  bool parse(std::string_view text, const std::vector<std::string_view>& names, std::string& problem);
  // Appends the text with each placeholder replaced by values[its index in names].
  void render(std::string& out, const std::vector<std::string>& values) const;

 private:
  struct Piece {
    std::string text;
    int slot = -1;  // -1 for literal text
  };
  std::vector<Piece> pieces_;
};

// The placeholders of each template, in slot order.
enum HeaderSlot {
  kHeadSite,
  kHeadSelf,
  kHeadBase,
  kHeadQuery,
  kHeadSets,
  kHeadParts,
  kHeadSummary,
  kHeadFirst,
  kHeadCharset,
  kHeadTook,
  kHeadAdvice,
  kHeadSlots
};
enum HitSlot {
  kHitRank,
  kHitScore,
  kHitLink,
  kHitTitle,
  kHitTitleLink,
  kHitPath,  // the address shown: the public link, never a stored path that LinkPrefix maps
  kHitSize,
  kHitProperties,
  kHitExcerpt,   // <p class="excerpt">, or "" for a hit without stored text
  kHitDetails,   // the score and its meter when ShowScore asks for them
  kHitSizeNote,  // the size in bytes when ShowSize asks for it
  kHitSlots
};
enum FooterSlot { kFootSite, kFootPages, kFootSlots };
enum ErrorSlot { kErrSite, kErrBase, kErrStatus, kErrMessage, kErrCharset, kErrSlots };
enum OpenSearchSlot { kOsSite, kOsSearch, kOsCharset, kOsSlots };

struct Templates {
  Template header, hit, footer, error, opensearch;
  std::map<std::string, Template, std::less<>> messages;  // message key to its text
  std::string style;                                      // style.css, served as it is

  // The message of that key with {{query}}, {{name}} and {{total}} filled.
  std::string message(std::string_view key, const std::vector<std::string>& values) const;
};

// Placeholders of the message texts, in slot order.
enum MessageSlot { kMsgQuery, kMsgName, kMsgTotal, kMsgSlots };

// Reads the templates: each file of dir ("" for none) that exists replaces
// the built-in default of that name (messages.txt replaces the texts of the
// keys it gives). False with the reason for a bad file.
bool load_templates(const std::string& dir, Templates& templates, std::string& problem);

}  // namespace kwest::web
