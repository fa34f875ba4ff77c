// The search that the program's workers run. kwest-web links the engine's
// search over open index files; the tests link the same program around a
// search that can be made to outlast the time limit, so that the limit is
// tried on real servers. The production program holds no such delay.
#pragma once

#include "web/searcher.h"

namespace kwest::web {

SearchFunction program_search_function();

}  // namespace kwest::web
