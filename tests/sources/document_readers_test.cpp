#include "sources/document_readers.h"

#include <gtest/gtest.h>

#include <stdexcept>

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

// More documents than are read ahead, one that cannot be opened, and
// documents without contents, read on several threads, leave the store as
// parsing them one after another does.
TEST(DocumentReaders, EnterDocumentsAsParsingInOrderDoes) {
  test::TempDir dir;
  std::vector<std::string> paths, titles;
  std::vector<bool> no_contents;
  for (int i = 0; i < 150; ++i) {
    std::string text = "<title>Page " + std::to_string(i) + "</title><h1>shared</h1> word" + std::to_string(i % 7);
    if (i % 5 == 0) text += " <meta name=\"description\" content=\"about " + std::to_string(i) + "\">";
    for (int k = 0; k < i % 11; ++k) text += " <b>again</b> shared";
    paths.push_back(dir.file("d" + std::to_string(i) + ".html"));
    if (i != 40) test::write_file(paths.back(), text);
    titles.push_back("T" + std::to_string(i));
    no_contents.push_back(i % 13 == 0);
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
      if (stream.open(paths[i])) one_by_one.parse_into(parser, stream, paths[i], titles[i], no_contents[i]);
    }
  }

  test::TestTables threaded;
  configure(threaded);
  std::vector<DocumentReaders::Job> jobs;
  for (size_t i = 0; i < paths.size(); ++i) jobs.push_back({&paths[i], &titles[i], no_contents[i]});
  std::vector<int> counts;
  {
    DocumentReaders readers(threaded.parse_context(), 3);
    // A second list through the same threads continues the file numbers.
    const std::vector<DocumentReaders::Job> first(jobs.begin(), jobs.begin() + 60);
    const std::vector<DocumentReaders::Job> rest(jobs.begin() + 60, jobs.end());
    for (const auto* list : {&first, &rest})
      readers.read_all(*list, [&](size_t index, ParsedDocument* parsed) {
        const DocumentReaders::Job& job = (*list)[index];
        if (parsed)
          counts.push_back(enter_document(threaded.store, *job.path, *job.title, *parsed));
        else
          counts.push_back(-1);
      });
  }
  EXPECT_EQ(counts.size(), paths.size());
  EXPECT_EQ(counts[40], -1);
  EXPECT_EQ(threaded.store.files().size(), paths.size() - 1);
  EXPECT_EQ(store_text(threaded.store), store_text(one_by_one.store));
  EXPECT_NE(store_text(threaded.store).find("\nabout "), std::string::npos);
}

// An exception while entering a document comes out of read_all once the
// threads have finished what they were reading, and the threads serve the
// next list.
TEST(DocumentReaders, ExceptionFromEnterLeavesTheThreadsUsable) {
  test::TempDir dir;
  std::vector<std::string> paths;
  for (int i = 0; i < 50; ++i) {
    paths.push_back(dir.file("f" + std::to_string(i)));
    test::write_file(paths.back(), "some words " + std::to_string(i));
  }
  const std::string title = "t";
  std::vector<DocumentReaders::Job> jobs;
  for (const std::string& path : paths) jobs.push_back({&path, &title, false});
  test::TestTables t;
  DocumentReaders readers(t.parse_context(), 4);
  EXPECT_THROW(readers.read_all(jobs,
                                [](size_t index, ParsedDocument*) {
                                  if (index == 3) throw std::runtime_error("stop");
                                }),
               std::runtime_error);
  size_t entered = 0;
  readers.read_all(jobs, [&](size_t index, ParsedDocument* parsed) {
    EXPECT_EQ(index, entered++);
    ASSERT_NE(parsed, nullptr);
    EXPECT_EQ(parsed->count, 3);
  });
  EXPECT_EQ(entered, jobs.size());
}

}  // namespace
}  // namespace kwest
