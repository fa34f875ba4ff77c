#include "sources/fs_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <set>
#include <system_error>
#include <utility>

#include "core/chars.h"
#include "core/files.h"
#include "core/parallel.h"
#include "core/text.h"
#include "index/document_entry.h"
#include "sources/document_readers.h"
#include "text/parser.h"

namespace kwest {
namespace {

constexpr size_t kMaxSuffix = 9;

std::string_view after_last_slash(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

bool any_matches(const FsContext& context, const std::vector<std::string>& patterns, const std::string& text) {
  for (const std::string& pattern : patterns)
    if (regex_matches(text, pattern, context.regex)) return true;
  return false;
}

// A file waiting to be parsed: its full path and its title.
struct PendingFile {
  std::string path;
  std::string title;
};

// The walk keeps nothing of a file once it is parsed.
void release(PendingFile& file) {
  std::string().swap(file.path);
  std::string().swap(file.title);
}

// False for a path that a file line could not carry whole.
bool fits_file_line(std::string_view path) {
  return path.size() < kMaxEntryPath && path.find('\n') == std::string_view::npos;
}

class FsWalk {
 public:
  explicit FsWalk(const FsContext& context)
      : context_(context), verbosity_(context.settings.verbosity), parser_(context.parse), stream_(kDocumentBuffer) {}

  void index_directory(std::string dir);
  void index_file(std::string path);

 private:
  bool follow() const { return context_.settings.follow_symlinks; }
  // True the first time a directory is reached; false when it was walked already.
  bool first_visit(const std::string& dir);
  // The title of a file to take, or false when a title rule refuses it.
  bool title_for(const std::string& path, std::string& title);
  void parse_files(std::vector<PendingFile>& files);
  // Reads the files on the reading threads; false when there are none to use.
  bool parse_files_in_parallel(std::vector<PendingFile>& files);
  // True when the file's suffix asks for its title alone to be indexed.
  bool without_contents(const std::string& path) const;
  // Prints the line of a parsed file at verbosity 3.
  void report_file(const std::string& path, int words);

  // Documents are read through one large buffer, kept for the whole walk.
  static constexpr size_t kDocumentBuffer = 256 * 1024;

  const FsContext& context_;
  int verbosity_;
  DocumentParser parser_;
  ByteReader stream_;
  ParsedDocument parsed_;                     // the document read on this thread, kept for its buffers
  std::unique_ptr<DocumentReaders> readers_;  // started with the first list worth it
  bool readers_tried_ = false;
  std::set<std::pair<dev_t, ino_t>> visited_;
};

bool FsWalk::first_visit(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  return visited_.emplace(st.st_dev, st.st_ino).second;
}

bool FsWalk::title_for(const std::string& path, std::string& title) {
  if (has_html_suffix(path)) {
    title = extract_title(path, path);
    return title_allowed(context_, title);
  }
  title.assign(after_last_slash(path));
  return true;
}

void FsWalk::index_directory(std::string dir) {
  if (!follow() && is_symbolic_link(dir)) return;
  if (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  if (!first_visit(dir)) return;

  const FsRules& rules = context_.rules;
  DIR* handle = ::opendir(dir.c_str());
  if (!handle) return;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(handle)) names.emplace_back(entry->d_name);
  ::closedir(handle);

  // A directory that holds an entry matching a "directory contains" rule is
  // skipped whole; dot names count here.
  for (const std::string& name : names)
    if (any_matches(context_, rules.directory_contains, name)) return;

  std::vector<PendingFile> files;
  std::vector<std::string> subdirs;
  for (const std::string& name : names) {
    if (name.empty() || name[0] == '.') continue;
    if (any_matches(context_, rules.filename_is, name)) continue;
    if (any_matches(context_, rules.filename_contains, name)) continue;
    std::string full = dir;
    if (full.empty() || full.back() != '/') full += '/';
    full += name;
    if (!fits_file_line(full)) continue;
    // One status of the entry itself, and of what a link points to only when links are followed.
    struct stat st;
    if (::lstat(full.c_str(), &st) != 0) continue;
    if (S_ISLNK(st.st_mode) && (!follow() || ::stat(full.c_str(), &st) != 0)) continue;
    if (any_matches(context_, rules.pathname_contains, full)) continue;
    if (S_ISDIR(st.st_mode)) {
      subdirs.push_back(std::move(full));
      continue;
    }
    // Only regular files are documents: a pipe or a device could block or never end.
    if (!S_ISREG(st.st_mode)) continue;
    if (!suffix_in_list(name, rules.index_only)) continue;
    std::string title;
    if (!title_for(full, title)) continue;
    files.push_back(PendingFile{std::move(full), std::move(title)});
  }

  std::stable_sort(files.begin(), files.end(),
                   [](const PendingFile& a, const PendingFile& b) { return a.path < b.path; });
  std::stable_sort(subdirs.begin(), subdirs.end());
  parse_files(files);
  for (const std::string& sub : subdirs) {
    if (verbosity_ == 3)
      context_.out.printf("\nIn dir \"%s\":\n", sub.c_str());
    else if (verbosity_ == 2)
      context_.out.printf("Checking dir \"%s\"...\n", sub.c_str());
    index_directory(sub);
  }
}

void FsWalk::index_file(std::string path) {
  if (!follow() && is_symbolic_link(path)) return;
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (!fits_file_line(path)) return;
  const FsRules& rules = context_.rules;
  if (any_matches(context_, rules.filename_is, path)) return;
  if (any_matches(context_, rules.filename_contains, path)) return;
  if (any_matches(context_, rules.pathname_contains, path)) return;
  if (!suffix_in_list(path, rules.index_only)) return;
  std::string title;
  if (!title_for(path, title)) return;
  std::vector<PendingFile> files{PendingFile{std::move(path), std::move(title)}};
  parse_files(files);
}

bool FsWalk::without_contents(const std::string& path) const {
  const std::vector<std::string>& no_contents = context_.settings.no_contents;
  return !no_contents.empty() && suffix_in_list(path, no_contents);
}

void FsWalk::report_file(const std::string& path, int words) {
  if (verbosity_ != 3) return;
  const std::string name(after_last_slash(path));
  context_.out.printf("  %s", name.c_str());
  if (words != 0)
    context_.out.printf(" (%d words)\n", words);
  else
    context_.out.printf(" (no words)\n");
  context_.out.flush();
}

void FsWalk::parse_files(std::vector<PendingFile>& files) {
  if (files.size() > 1 && parse_files_in_parallel(files)) return;
  for (PendingFile& file : files) {
    int words = 0;
    if (stream_.open(file.path)) {
      parser_.read_document(stream_, file.title, without_contents(file.path), parsed_);
      stream_.close();
      words = enter_document(context_.store, file.path, file.title, parsed_);
    }
    report_file(file.path, words);
    release(file);
  }
}

bool FsWalk::parse_files_in_parallel(std::vector<PendingFile>& files) {
  if (!readers_tried_) {
    readers_tried_ = true;
    const unsigned threads = useful_threads();
    try {
      if (threads > 1) readers_ = std::make_unique<DocumentReaders>(context_.parse, threads);
    } catch (const std::system_error&) {
      // No threads to be had: the documents are read on this one.
    }
  }
  if (!readers_) return false;

  std::vector<DocumentReaders::Job> jobs;
  jobs.reserve(files.size());
  for (const PendingFile& file : files) jobs.push_back({&file.path, &file.title, without_contents(file.path)});
  readers_->read_all(jobs, [&](size_t index, ParsedDocument* parsed) {
    PendingFile& file = files[index];
    const int words = parsed ? enter_document(context_.store, file.path, file.title, *parsed) : 0;
    report_file(file.path, words);
  });
  for (PendingFile& file : files) release(file);
  return true;
}

}  // namespace

void fs_index_path(const FsContext& context, const std::string& path) {
  const int verbosity = context.settings.verbosity;
  FsWalk walk(context);
  if (is_directory(path)) {
    if (verbosity > 1) context.out.printf("\nChecking dir \"%s\"...\n", path.c_str());
    walk.index_directory(path);
  } else if (is_regular_file(path)) {
    if (verbosity > 1) context.out.printf("\nChecking file \"%s\"...\n", path.c_str());
    walk.index_file(path);
  }
}

bool suffix_in_list(std::string_view name, const std::vector<std::string>& list) {
  if (list.empty()) return true;
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view suffix = name.substr(dot + 1);
  if (suffix.empty() || suffix.size() > kMaxSuffix) return false;
  for (const std::string& entry : list) {
    std::string_view wanted = entry;
    if (size_t entry_dot = wanted.rfind('.'); entry_dot != std::string_view::npos)
      wanted = wanted.substr(entry_dot + 1);
    if (equals_nocase(suffix, wanted)) return true;
  }
  return false;
}

bool has_html_suffix(std::string_view path) {
  const size_t dot = path.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view suffix = path.substr(dot + 1);
  if (suffix.empty()) return false;
  return suffix.starts_with("htm") || suffix.starts_with("HTM") || suffix.starts_with("shtml") ||
         suffix.starts_with("SHTML");
}

bool title_allowed(const FsContext& context, const std::string& title) {
  return !any_matches(context, context.rules.title_contains, title);
}

}  // namespace kwest
