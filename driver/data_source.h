// DataSource is one method of finding documents to index: the local file
// system ("fs", the default) or the web crawler ("http"). -S selects one by
// its prefix; indexing and the configuration reader reach it through the
// selection. Both read an opened document through a ByteReader.
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace kwest {

struct Engine;

struct DataSource {
  const char* name;    // shown in "Indexing Data Source: ..."
  const char* prefix;  // the key -S selects
  void (*index_path)(Engine& engine, const std::string& path);
  bool (*parse_config_line)(Engine& engine, std::string_view line);
};

const std::array<DataSource, 2>& data_sources();

// The source whose prefix equals the text exactly, or nullptr.
const DataSource* find_data_source(std::string_view prefix, size_t* index = nullptr);

}  // namespace kwest
