/*
 * Gives the program a Searcher that works on index files.
 */
#include "web/searcher.h"

namespace kwest::web {

std::unique_ptr<Searcher> program_searcher() { return std::make_unique<IndexFileSearcher>(); }

}  // namespace kwest::web
