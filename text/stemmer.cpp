#include "text/stemmer.h"

namespace kwest {

bool stem_word(std::string&) { return false; }

}  // namespace kwest
