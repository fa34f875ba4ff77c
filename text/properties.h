// DocProperty is one document property of one file: a value that a META tag
// carried under a name configured with PropertyNames.
#pragma once

#include <string>
#include <vector>

namespace kwest {

struct DocProperty {
  int meta_id = 0;    // the id of the property's meta name
  std::string value;  // exactly as the META tag's content held it
};

// A file's properties in list order: the newest first.
using PropertyList = std::vector<DocProperty>;

}  // namespace kwest
