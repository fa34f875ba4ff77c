// IndexStore is everything an index run gathers in memory before it writes the
// index file: the word tree, the file list and their counters and tables.
#pragma once

namespace kwest {

struct IndexStore {};

}  // namespace kwest
