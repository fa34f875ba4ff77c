#include "text/parser.h"

namespace kwest {

int parse_document(Engine&, ByteReader&, const std::string&, const std::string&, bool) { return 0; }

std::string extract_title(const std::string&, const std::string& name) {
  size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

}  // namespace kwest
