/*
 * Makes the workers' search the one that searcher_function() returns.
 */
#include "web/program_search.h"

namespace kwest::web {

SearchFunction program_search_function() { return searcher_function(); }

}  // namespace kwest::web
