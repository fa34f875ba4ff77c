// Engine is the whole state of one run of the engine: settings with their
// defaults, the lists and tables that indexing, searching and merging fill,
// and the output in use. A run creates a fresh Engine, so every run (a
// program's, or one call of the REXX library) starts as a freshly started
// program does. The subsystems never see it: the modes hand each one its
// context, made here of the fields it reads and writes.
#pragma once

#include "config/meta_names.h"
#include "config/replace_rules.h"
#include "config/settings.h"
#include "config/stop_words.h"
#include "core/output.h"
#include "index/store.h"
#include "merge/merge.h"
#include "sources/crawl_state.h"
#include "sources/crawler.h"
#include "sources/fs_config.h"
#include "sources/fs_source.h"
#include "sources/http_config.h"
#include "text/parser.h"

namespace kwest {

// Who runs the engine: the kwestix program, or the REXX library, whose
// differences (its version, the usage text and -V not ending the call, result
// codes instead of exits) the driver follows.
enum class Host { kProgram, kLibrary };

struct Engine {
  Engine(Output& selected, Output& standard, Host host_kind) : out(selected), console(standard), host(host_kind) {}
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  Output& out;      // where everything the engine prints goes
  Output& console;  // standard output, for the few texts the library never captures
  Host host;

  Settings settings;
  MetaNames meta_names;
  StopWordTable stop_words;
  RemovedWordList removed_words;
  RegexCache regex;
  FsRules fs_rules;
  HttpSettings http;
  size_t source = 0;  // index into data_sources(); -S changes it
  IndexStore store;
  CrawlState crawl;

  ParseContext parse_context() const { return {settings, stop_words, meta_names}; }
  FsContext fs_context() { return {settings, fs_rules, regex, store, out, parse_context()}; }
  CrawlContext crawl_context() { return {settings, http, crawl, store, console, parse_context()}; }
  MergeContext merge_context() { return {settings, meta_names, stop_words, out}; }
};

}  // namespace kwest
