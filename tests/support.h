// Helpers shared by the tests: temporary directories, files, the run tables
// a test hands to a subsystem's context, and running the real kwestix program.
#pragma once

#include <string>
#include <vector>

#include "config/meta_names.h"
#include "config/replace_rules.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/files.h"
#include "core/output.h"
#include "index/store.h"
#include "merge/merge.h"
#include "sources/crawl_state.h"
#include "sources/crawler.h"
#include "sources/fs_source.h"
#include "sources/http_config.h"
#include "text/parser.h"

namespace kwest::test {

// The run tables a test hands to the contexts of the subsystem it tests,
// fresh as a run starts with them, and where their texts go (nowhere unless
// the test gives outputs). A test changes what it needs, builds the context
// as the driver would and enters documents with parse_into.
struct TestTables {
  TestTables() : TestTables(quiet, quiet) {}
  TestTables(Output& out_to, Output& console_to) : out(out_to), console(console_to) {}
  TestTables(const TestTables&) = delete;
  TestTables& operator=(const TestTables&) = delete;

  NullOutput quiet;
  Output& out;
  Output& console;
  Settings settings;
  StopWordTable stop_words;
  MetaNames meta_names;
  IndexStore store;
  FsRules fs_rules;
  RegexCache regex;
  HttpSettings http;
  CrawlState crawl;

  ParseContext parse_context() const { return {settings, stop_words, meta_names}; }
  FsContext fs_context() { return {settings, fs_rules, regex, store, out, parse_context()}; }
  CrawlContext crawl_context() { return {settings, http, crawl, store, console, parse_context()}; }
  MergeContext merge_context() { return {settings, meta_names, stop_words, out}; }

  // Reads the document with the parser and enters it in the store, as
  // indexing does; returns the words counted.
  int parse_into(DocumentParser& parser, ByteReader& stream, const std::string& path, const std::string& title,
                 bool no_contents);
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& contents);  // parent directories made
// The names of everything below the directory, at any depth.
std::vector<std::string> entries_of(const std::string& directory);
// The names in the directory (not below it), sorted, joined with commas.
std::string listing(const std::string& directory);
std::string read_file(const std::string& path);
bool file_exists(const std::string& path);

// The list's items with the separator between them, so a test compares a
// whole list against one short text.
std::string joined(const std::vector<std::string>& list, const std::string& separator = ",");

// The bytes as upper-case hexadecimal pairs separated by blanks ("41 0A").
std::string hex(const std::string& bytes);

struct ProcessResult {
  int status = -1;  // exit status as a shell sees it
  std::string out;  // standard output
  std::string err;  // standard error
};

// Runs the built kwestix with the arguments, in the given directory (the
// current one when empty), with standard input closed.
ProcessResult run_kwestix(const std::vector<std::string>& args, const std::string& cwd = "");
// Runs any program the same way.
ProcessResult run_program(const std::vector<std::string>& argv, const std::string& cwd = "");

}  // namespace kwest::test
