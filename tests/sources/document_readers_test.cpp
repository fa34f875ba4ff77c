#include "sources/document_readers.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "index/document_entry.h"
#include "support.h"

namespace kwest {
namespace {

std::string store_text(const IndexStore& store) {
  std::string text;
  for (const FileEntry& file : store.files())
    text += file.path + " \"" + file.title + "\" " + std::to_string(file.size) + " props " +
            std::to_string(file.properties.size()) + "\n";
  for (const WordNode& node : store.nodes()) {
    text += node.word + " " + std::to_string(node.file_count) + ":";
    for (const WordLocation& l : node.locations)
      text += " " + std::to_string(l.file_number) + "/" + std::to_string(l.frequency) + "/" +
              std::to_string(l.emphasis) + "/" + std::to_string(l.structure) + "/" + std::to_string(l.meta_id) + "/" +
              std::to_string(store.file_word_count(l.file_number));
    text += "\n";
  }
  return text;
}

// More documents than are read ahead, one that cannot be opened, one that
// became a FIFO after it was seen (neither read nor waited on), documents
// without contents, and documents said to be large (which are read out of
// their turn, some of them beyond the documents read ahead), read on several
// threads, leave the store as parsing them one after another does.
TEST(DocumentReaders, EnterDocumentsAsParsingInOrderDoes) {
  test::TempDir dir;
  std::vector<std::string> paths, titles;
  std::vector<bool> no_contents;
  std::vector<int64_t> sizes;
  for (int i = 0; i < 600; ++i) {
    std::string text = "<title>Page " + std::to_string(i) + "</title><h1>shared</h1> word" + std::to_string(i % 7);
    if (i % 5 == 0) text += " <meta name=\"description\" content=\"about " + std::to_string(i) + "\">";
    for (int k = 0; k < i % 11; ++k) text += " <b>again</b> shared";
    paths.push_back(dir.file("d" + std::to_string(i) + ".html"));
    if (i == 41)
      EXPECT_EQ(::mkfifo(paths.back().c_str(), 0600), 0);
    else if (i != 40)
      test::write_file(paths.back(), text);
    titles.push_back("T" + std::to_string(i));
    no_contents.push_back(i % 13 == 0);
    sizes.push_back(i % 9 == 4 ? int64_t{1} << 20 : 100);
  }
  auto configure = [](test::TestTables& tables) {
    tables.meta_names.add("description", true);
    tables.meta_names.add("description", false);
  };

  test::TestTables one_by_one;
  configure(one_by_one);
  {
    DocumentParser parser(one_by_one.parse_context());
    for (size_t i = 0; i < paths.size(); ++i) {
      ByteReader stream;
      if (stream.open_regular(paths[i])) one_by_one.parse_into(parser, stream, paths[i], titles[i], no_contents[i]);
    }
  }

  test::TestTables threaded;
  configure(threaded);
  std::vector<int> counts;
  std::vector<std::string> found_titles;
  {
    DocumentReaders readers(threaded.parse_context(), 3);
    auto add = [&](size_t from, size_t to) {
      for (size_t i = from; i < to; ++i) readers.add({paths[i], titles[i], false, no_contents[i], sizes[i]});
    };
    auto enter = [&](size_t count) {
      for (size_t k = 0; k < count; ++k) {
        DocumentReaders::Document& read = readers.next();
        counts.push_back(read.opened ? enter_document(threaded.store, read.job.path, read.job.title, read.parsed) : -1);
        readers.release();
      }
    };
    // Jobs added while earlier ones are read continue the file numbers.
    add(0, 60);
    enter(30);
    add(60, paths.size());
    enter(paths.size() - 30);
    // A thread finds the title of a job that asks for it; a FIFO's title is its name.
    for (const size_t i : {7, 41}) {
      readers.add({paths[i], "", true, false});
      found_titles.push_back(readers.next().job.title);
      readers.release();
    }
  }
  EXPECT_EQ(found_titles, (std::vector<std::string>{"Page 7", "d41.html"}));
  EXPECT_EQ(counts.size(), paths.size());
  EXPECT_EQ(counts[40], -1);
  EXPECT_EQ(counts[41], -1);
  EXPECT_EQ(threaded.store.files().size(), paths.size() - 2);
  EXPECT_EQ(store_text(threaded.store), store_text(one_by_one.store));
  EXPECT_NE(store_text(threaded.store).find("\nabout "), std::string::npos);
}

// The readers can go while jobs are being read and others wait.
TEST(DocumentReaders, GoWithJobsLeft) {
  test::TempDir dir;
  test::TestTables t;
  DocumentReaders readers(t.parse_context(), 4);
  for (int i = 0; i < 200; ++i) {
    const std::string path = dir.file("f" + std::to_string(i));
    test::write_file(path, "some words " + std::to_string(i));
    readers.add({path, "t", false, false});
  }
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(readers.next().parsed.count, 3);
    readers.release();
  }
  EXPECT_EQ(readers.pending(), 197u);
}

}  // namespace
}  // namespace kwest
