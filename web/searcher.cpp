#include "web/searcher.h"

#include <sys/stat.h>

#include <map>

#include "config/meta_names.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/output.h"
#include "index/reader.h"
#include "search/search.h"

namespace kwest::web {
namespace {

// What tells one version of an index file from the next: a new index run
// writes a new file and renames it over the old one.
struct FileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  bool operator==(const FileVersion&) const = default;
};

bool file_version(const std::string& path, FileVersion& version) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  version = FileVersion{st.st_dev, st.st_ino, st.st_size,
                        static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  return true;
}

}  // namespace

struct IndexFileSearcher::OpenFiles {
  struct OpenFile {
    FileVersion version;
    std::unique_ptr<IndexReader> reader;  // null when the file could not be opened
    bool in_place = false;                // read_in_place was asked of the reader
  };
  std::map<std::string, OpenFile> files;

  // The reader of the file as it is now, opened anew when the file changed;
  // null when it cannot be opened (or is no regular file).
  IndexReader* reader_for(const std::string& path) {
    OpenFile& open = files[path];
    FileVersion now;
    if (!file_version(path, now)) {
      open.reader.reset();
      return nullptr;
    }
    if (!open.reader || !(open.version == now)) {
      open.reader = std::make_unique<IndexReader>();
      if (!open.reader->open(path)) open.reader.reset();
      open.version = now;
      open.in_place = false;
    } else if (!open.in_place) {
      // A reader that serves a second search is kept: it reads in place from
      // now on. One search a process (a CGI program) reads as kwestix does.
      open.reader->read_in_place();
      open.in_place = true;
    }
    return open.reader.get();
  }
};

IndexFileSearcher::IndexFileSearcher() = default;
IndexFileSearcher::~IndexFileSearcher() = default;

SearchResults IndexFileSearcher::search(const SearchQuery& query, Deadline deadline) {
  std::unique_ptr<OpenFiles> open;
  {
    const std::lock_guard lock(mutex_);
    if (!idle_.empty()) {
      open = std::move(idle_.back());
      idle_.pop_back();
    }
  }
  if (!open) open = std::make_unique<OpenFiles>();
  std::vector<OpenIndexFile> files;
  for (const std::string& path : query.index_files) files.push_back(OpenIndexFile{path, open->reader_for(path)});
  Settings settings;
  settings.properties = query.properties;
  settings.max_results = query.max_hits > 0 ? query.max_hits : -1;
  StopWordTable stop_words;
  MetaNames meta_names;
  NullOutput out, console;
  SearchContext ctx{settings, stop_words, meta_names, out, console, deadline};
  ctx.properties_of_the_set = true;
  ctx.phrases = true;
  ctx.phrase_text = [&query](const std::string& index_file) -> std::shared_ptr<const IndexText> {
    for (size_t i = 0; i < query.index_files.size() && i < query.texts.size(); ++i)
      if (query.index_files[i] == index_file) return query.texts[i];
    return nullptr;
  };
  SearchResults results = collect_search_results(ctx, query.query, files, query.structure_mask);
  // A search that threw leaves its set of files to be closed; this one is
  // taken by the next search.
  const std::lock_guard lock(mutex_);
  idle_.push_back(std::move(open));
  return results;
}

}  // namespace kwest::web
