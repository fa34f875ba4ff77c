#include "sources/fs_source.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <deque>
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

// A file waiting to be parsed: its full path and its title (found when it
// is read, for an HTML file handed to the reading threads).
struct PendingFile {
  std::string path;
  std::string title;
  bool find_title = false;
  int64_t size = 0;  // bytes, as the walk found them
};

// A file to parse: an HTML file's title is found where the file is read, so
// that it is opened once (the title rules are applied then); any other
// file's title is its name.
PendingFile pending_file(std::string path, int64_t size) {
  PendingFile file{std::move(path), std::string(), false, size};
  if (has_html_suffix(file.path))
    file.find_title = true;
  else
    file.title.assign(after_last_slash(file.path));
  return file;
}

// False for a path that a file line could not carry whole.
bool fits_file_line(std::string_view path) {
  return path.size() < kMaxEntryPath && path.find('\n') == std::string_view::npos;
}

// The walk goes depth first without recursion: each step reads one
// directory and turns it into events, carried out in their order: the line
// of the directory (for a subdirectory), then its files; its subdirectories
// follow, each with its own events, before the directories after it. With
// reading threads the walk goes on while the threads read the files already
// handed out, so no thread waits for the end of a directory.
class FsWalk {
 public:
  explicit FsWalk(const FsContext& context)
      : context_(context), verbosity_(context.settings.verbosity), parser_(context.parse), stream_(kDocumentBuffer) {}

  void index_directory(const std::string& dir);
  void index_file(std::string path);
  // Lists instead of parsing (fs_list_path).
  void list_to(const std::function<void(const std::string&)>* take) { list_ = take; }
  void index_listed(const std::vector<std::string>& paths);

 private:
  struct Event {
    bool is_file;
    PendingFile file;    // is_file, read here (with reading threads the job holds the file)
    std::string subdir;  // !is_file: the directory whose line this is
  };
  // Subdirectories of a directory read, in order, and how many are walked.
  struct Frame {
    std::vector<std::string> subdirs;
    size_t next = 0;
  };

  bool follow() const { return context_.settings.follow_symlinks; }
  // True the first time a directory is reached; false when it was walked already.
  bool first_visit(const std::string& dir);
  // Reads a directory: its files become events, its subdirectories a frame.
  void read_directory(std::string dir);
  // Reads the next directory of the walk; false when the walk is over.
  bool walk_step();
  void add_file_event(PendingFile file);
  void carry_out(Event& event);
  // Parses a file on this thread, or enters the one the threads read.
  void parse_here(PendingFile& file);
  void enter_read();
  // The reading threads, started on first use; nullptr when there are none.
  DocumentReaders* readers();
  // True when the file's suffix asks for its title alone to be indexed.
  bool without_contents(const std::string& path) const;
  // Prints the line of a parsed file at verbosity 3.
  void report_file(const std::string& path, int words);

  // Documents are read through one large buffer, kept for the whole walk.
  static constexpr size_t kDocumentBuffer = 256 * 1024;
  // Documents handed to the reading threads and not yet entered, at most:
  // the walk goes on while there are fewer, so the threads see a large
  // document well before its turn.
  static constexpr size_t kHandedOut = 1024;
  // Events waiting, at most, before the walk pauses: a tree of many
  // directories without files must not be held in memory whole.
  static constexpr size_t kMostEvents = 4 * kHandedOut;

  const FsContext& context_;
  int verbosity_;
  DocumentParser parser_;
  ByteReader stream_;
  ParsedDocument parsed_;  // the document read on this thread, kept for its buffers
  std::unique_ptr<DocumentReaders> readers_;
  bool readers_tried_ = false;
  std::set<std::pair<dev_t, ino_t>> visited_;
  std::vector<Frame> frames_;  // the directories being walked, innermost last
  std::deque<Event> events_;   // what is left to carry out, in order
  const std::function<void(const std::string&)>* list_ = nullptr;
};

bool FsWalk::first_visit(const std::string& dir) {
  struct stat st;
  if (::stat(dir.c_str(), &st) != 0) return false;
  return visited_.emplace(st.st_dev, st.st_ino).second;
}

DocumentReaders* FsWalk::readers() {
  if (!readers_tried_ && !list_) {
    readers_tried_ = true;
    // The walk's own thread reads too, when it would otherwise wait.
    const unsigned threads = useful_threads() - 1;
    try {
      if (threads > 0) readers_ = std::make_unique<DocumentReaders>(context_.parse, threads);
    } catch (const std::system_error&) {
      // No threads to be had: the documents are read on this one.
    }
  }
  return readers_.get();
}

void FsWalk::read_directory(std::string dir) {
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
  Frame frame;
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
      frame.subdirs.push_back(std::move(full));
      continue;
    }
    // Only regular files are documents: a pipe or a device could block or never end.
    if (!S_ISREG(st.st_mode)) continue;
    if (!suffix_in_list(name, rules.index_only)) continue;
    if (list_)
      files.push_back(PendingFile{std::move(full), std::string(), false, static_cast<int64_t>(st.st_size)});
    else
      files.push_back(pending_file(std::move(full), static_cast<int64_t>(st.st_size)));
  }

  std::stable_sort(files.begin(), files.end(),
                   [](const PendingFile& a, const PendingFile& b) { return a.path < b.path; });
  std::stable_sort(frame.subdirs.begin(), frame.subdirs.end());
  for (PendingFile& file : files) add_file_event(std::move(file));
  if (!frame.subdirs.empty()) frames_.push_back(std::move(frame));
}

void FsWalk::add_file_event(PendingFile file) {
  if (DocumentReaders* threads = readers()) {
    // The job carries the file from here; a file read for its title alone
    // is small whatever its size.
    const bool no_contents = without_contents(file.path);
    const int64_t size = no_contents ? 0 : file.size;
    threads->add(DocumentReaders::Job{std::move(file.path), std::move(file.title), file.find_title, no_contents, size});
    file = PendingFile{};
  }
  events_.push_back(Event{true, std::move(file), std::string()});
}

bool FsWalk::walk_step() {
  while (!frames_.empty() && frames_.back().next == frames_.back().subdirs.size()) frames_.pop_back();
  if (frames_.empty()) return false;
  Frame& frame = frames_.back();
  std::string sub = std::move(frame.subdirs[frame.next++]);
  events_.push_back(Event{false, PendingFile{}, sub});
  read_directory(std::move(sub));  // may add a frame: the reference above is not used after
  return true;
}

void FsWalk::index_directory(const std::string& dir) {
  read_directory(dir);
  bool walking = true;
  while (true) {
    // Without threads a directory is carried out before the next is read;
    // with them, the walk keeps the threads supplied.
    if (walking &&
        (events_.empty() || (readers_ && readers_->pending() < kHandedOut && events_.size() < kMostEvents))) {
      walking = walk_step();
      continue;
    }
    if (events_.empty()) break;
    Event event = std::move(events_.front());
    events_.pop_front();
    carry_out(event);
  }
}

void FsWalk::carry_out(Event& event) {
  if (!event.is_file) {
    if (verbosity_ == 3)
      context_.out.printf("\nIn dir \"%s\":\n", event.subdir.c_str());
    else if (verbosity_ == 2)
      context_.out.printf("Checking dir \"%s\"...\n", event.subdir.c_str());
    return;
  }
  if (list_)
    (*list_)(event.file.path);
  else if (readers_)
    enter_read();
  else
    parse_here(event.file);
}

void FsWalk::index_listed(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    add_file_event(pending_file(path, static_cast<int64_t>(st.st_size)));
    // The threads are kept supplied as the walk keeps them.
    while (!events_.empty() && (!readers_ || readers_->pending() >= kHandedOut)) {
      Event event = std::move(events_.front());
      events_.pop_front();
      carry_out(event);
    }
  }
  while (!events_.empty()) {
    Event event = std::move(events_.front());
    events_.pop_front();
    carry_out(event);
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
  if (list_) {
    (*list_)(path);
    return;
  }
  PendingFile file = pending_file(std::move(path), 0);
  parse_here(file);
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

void FsWalk::parse_here(PendingFile& file) {
  int words = 0;
  const bool opened = stream_.open_regular(file.path);
  if (file.find_title) {
    file.title = extract_title_and_rewind(stream_, file.path);
    if (!title_allowed(context_, file.title)) {
      stream_.close();
      return;
    }
  }
  if (opened) {
    parser_.read_document(stream_, file.title, without_contents(file.path), parsed_);
    stream_.close();
    words = enter_document(context_.store, file.path, file.title, parsed_);
  }
  report_file(file.path, words);
}

void FsWalk::enter_read() {
  DocumentReaders::Document& read = readers_->next();
  // However entering ends, the threads get the place back.
  struct Release {
    DocumentReaders& readers;
    ~Release() { readers.release(); }
  } release{*readers_};
  const DocumentReaders::Job& job = read.job;
  if (job.find_title && !title_allowed(context_, job.title)) return;
  const int words = read.opened ? enter_document(context_.store, job.path, job.title, read.parsed) : 0;
  report_file(job.path, words);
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

void fs_list_path(const FsContext& context, const std::string& path,
                  const std::function<void(const std::string&)>& take) {
  FsWalk walk(context);
  walk.list_to(&take);
  if (is_directory(path))
    walk.index_directory(path);
  else if (is_regular_file(path))
    walk.index_file(path);
}

void fs_index_listed(const FsContext& context, const std::vector<std::string>& paths) {
  FsWalk walk(context);
  walk.index_listed(paths);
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
