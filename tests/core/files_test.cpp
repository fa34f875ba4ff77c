/*
 * Exercises file status queries, the buffered ByteReader, the AtomicFile that replaces its target
 * on commit, and the removal of registered temporaries. Each test works in a TempDir of its own
 * and compares contents, errno values and directory listings, where a leftover temporary would
 * show up as an extra name. An AtomicFile goes through open, writes and commit; without the commit
 * the target keeps its old contents. Tests that end a process by a signal do so in a forked child.
 */
#include "core/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/temporaries.h"
#include "support.h"

namespace kwest {
namespace {

using test::TempDir;

TEST(FileStatus, DirectoriesFilesAndMissingPaths) {
  TempDir dir;
  test::write_file(dir.file("f"), "12345");
  EXPECT_TRUE(is_directory(dir.path()));
  EXPECT_FALSE(is_regular_file(dir.path()));
  EXPECT_TRUE(is_regular_file(dir.file("f")));
  EXPECT_FALSE(is_directory(dir.file("f")));
  EXPECT_EQ(file_size(dir.file("f")), 5);
  EXPECT_FALSE(is_directory(dir.file("missing")));
  EXPECT_FALSE(is_regular_file(dir.file("missing")));
  // A missing file gives -1, which stays distinct from the 0 of an empty one.
  EXPECT_EQ(file_size(dir.file("missing")), -1);
  EXPECT_FALSE(is_symbolic_link(dir.file("f")));
  // The link's text "f" is relative, and the system resolves it from the directory that holds the
  // link.
  ASSERT_EQ(::symlink("f", dir.file("link").c_str()), 0);
  EXPECT_TRUE(is_symbolic_link(dir.file("link")));
  EXPECT_TRUE(is_regular_file(dir.file("link")));  // the status of what it points to
}

TEST(ByteReader, ReadsAcrossSmallBufferWithPushBackAndSeek) {
  TempDir dir;
  const std::string text = "first line\nsecond\nlast";
  test::write_file(dir.file("f"), text);
  ByteReader reader(4);  // tiny buffer: every operation crosses refills
  ASSERT_TRUE(reader.open(dir.file("f")));
  EXPECT_EQ(reader.size(), static_cast<int64_t>(text.size()));
  std::string line;
  // The limit counts a terminator, as in fgets, so 6 allows 5 bytes; the rest of the line waits
  // for the next call.
  ASSERT_TRUE(reader.read_line(line, 6));  // fgets-like: at most 5 bytes
  EXPECT_EQ(line, "first");
  ASSERT_TRUE(reader.read_line(line, 100));
  EXPECT_EQ(line, " line\n");
  EXPECT_EQ(reader.get(), 's');
  reader.unget();
  EXPECT_EQ(reader.peek(), 's');
  // The two reads took 5 and 6 bytes; unget took back the 's' and peek moves nothing, which leaves
  // offset 11.
  EXPECT_EQ(reader.tell(), 11);
  // The lines before "last" take 11 and 7 bytes, so 18 is its first byte and only 4 of the 10
  // bytes asked for are there.
  reader.seek(18);
  char buf[10];
  EXPECT_EQ(reader.read(buf, sizeof buf), 4u);
  EXPECT_EQ(std::string(buf, 4), "last");
  EXPECT_EQ(reader.get(), -1);
  EXPECT_FALSE(reader.read_line(line, 100));
  reader.seek(1000);  // past the end reads as the end
  EXPECT_EQ(reader.get(), -1);
  reader.seek(0);
  EXPECT_EQ(reader.get(), 'f');
  EXPECT_FALSE(ByteReader().open(dir.file("missing")));
}

// Only a regular file, or a link to one, opens as a regular file; a FIFO
// without a writer, a device or a directory is refused at once.
TEST(ByteReader, OpenRegularRefusesWhatIsNoRegularFile) {
  TempDir dir;
  test::write_file(dir.file("plain"), "text");
  ASSERT_EQ(::symlink(dir.file("plain").c_str(), dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("/dev/zero", dir.file("zero").c_str()), 0);
  // Nothing opens this FIFO for writing, so an ordinary blocking open for reading would hang the
  // test here.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const std::pair<std::string, bool> cases[] = {
      {dir.file("plain"), true}, {dir.file("link"), true},     {dir.file("zero"), false},
      {dir.file("fifo"), false}, {dir.file("missing"), false}, {dir.path(), false},
  };
  for (const auto& [path, regular] : cases) {
    ByteReader reader;
    EXPECT_EQ(reader.open_regular(path), regular) << path;
    // A refused path must leave the reader closed, not merely return false.
    EXPECT_EQ(reader.is_open(), regular) << path;
  }
}

// A regular file read to its end reads again from any offset sought; its
// size is the one its opening found.
TEST(ByteReader, RegularFileReadsAgainAfterItsEnd) {
  TempDir dir;
  const std::string text = "0123456789abcdefghij";
  test::write_file(dir.file("f"), text);
  // Buffers of 3 and 7 bytes do not divide the 20 bytes of the file, 20 fits it exactly and 64
  // takes it whole, so the end falls at different places in a refill.
  for (size_t buffer : {3, 7, 20, 64}) {
    ByteReader reader(buffer);
    ASSERT_TRUE(reader.open_regular(dir.file("f")));
    EXPECT_EQ(reader.size(), static_cast<int64_t>(text.size()));
    char all[32];
    EXPECT_EQ(reader.read(all, sizeof all), text.size()) << buffer;
    EXPECT_EQ(reader.get(), -1);
    EXPECT_EQ(reader.get(), -1);
    // 19 is the last byte, 20 the end and 25 lies beyond it. For 25 substr would throw, hence the
    // empty string chosen below for offsets from 20 on.
    for (int64_t at : {0, 5, 19, 20, 25}) {
      reader.seek(at);
      const std::string expected = at < 20 ? text.substr(static_cast<size_t>(at)) : "";
      EXPECT_EQ(reader.read(all, sizeof all), expected.size()) << buffer << " at " << at;
      EXPECT_EQ(std::string(all, expected.size()), expected);
    }
    // The same reader opened again knows nothing of the last file.
    test::write_file(dir.file("g"), text + text);
    ASSERT_TRUE(reader.open_regular(dir.file("g")));
    EXPECT_EQ(reader.size(), 40);
    // The file has 40 bytes, so the 32 of the array are filled and 8 stay unread.
    EXPECT_EQ(reader.read(all, sizeof all), 32u);
  }
}

// A file without offsets (a pipe) is read in order, across refills.
TEST(ByteReader, ReadsAPipeInOrder) {
  TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string text;
  for (int i = 0; i < 500; ++i) text += "line " + std::to_string(i) + "\n";
  // The writer needs its own thread: a blocking open of either end of a FIFO waits until the other
  // end is opened.
  std::thread writer([&] {
    const int fd = ::open(fifo.c_str(), O_WRONLY);
    if (fd < 0) return;
    // A write to a pipe may take only part of the bytes, so the loop goes on from what was taken.
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  });
  // The text has 4390 bytes (10 lines of 7, 90 of 8, 400 of 9), so a 64-byte buffer is refilled
  // many times and lines straddle the refills.
  ByteReader reader(64);
  ASSERT_TRUE(reader.open(fifo));
  std::string read_back, line;
  while (reader.read_line(line, 100)) read_back += line;
  writer.join();
  EXPECT_EQ(read_back, text);
}

TEST(AtomicFile, TargetChangesOnlyOnCommit) {
  TempDir dir;
  const std::string target = dir.file("index");
  test::write_file(target, "old");
  {
    AtomicFile file;
    ASSERT_TRUE(file.open(target));
    file.write("new contents");
  }  // abandoned: the old file stays and no temporary is left
  EXPECT_EQ(test::read_file(target), "old");
  AtomicFile file;
  ASSERT_TRUE(file.open(target));
  // A placeholder of 16 digits and a line end, filled in below by write_at once the rest has been
  // written.
  file.write(std::string(16, '0') + "\n");
  file.write(std::string(100000, 'x'));  // more than the buffer
  file.put('!');
  EXPECT_EQ(file.offset(), 17 + 100000 + 1);
  // Overwrites the 16 digits and nothing else: the line end at offset 16 stays, and the size
  // remains the 100018 that offset gave.
  file.write_at(0, "0000000000000042");
  ASSERT_TRUE(file.commit());
  const std::string written = test::read_file(target);
  EXPECT_EQ(written.size(), 100018u);
  EXPECT_EQ(written.substr(0, 17), "0000000000000042\n");
  EXPECT_EQ(written.back(), '!');
  // What is there and is no file is left in its place, whatever the rights.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  ASSERT_EQ(::symlink("fifo", dir.file("to-fifo").c_str()), 0);
  // The link leads to the FIFO, so it is refused with the same error as the FIFO itself.
  for (const char* name : {"fifo", "to-fifo"}) {
    AtomicFile special;
    EXPECT_FALSE(special.open(dir.file(name))) << name;
    EXPECT_EQ(special.error(), EEXIST) << name;
  }
  AtomicFile directory;
  EXPECT_FALSE(directory.open(dir.path()));
  EXPECT_EQ(directory.error(), EISDIR);
  struct stat st;
  // lstat looks at the entry itself, so this shows that the FIFO was not replaced by a regular
  // file.
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  AtomicFile nowhere;
  // Missing parent directories are not made; the open fails instead.
  EXPECT_FALSE(nowhere.open(dir.file("no/such/dir/index")));
  EXPECT_EQ(nowhere.error(), ENOENT);
  EXPECT_EQ(with_reason("Couldn't write.", nowhere.error()), "Couldn't write.\nkwest: No such file or directory");
  EXPECT_EQ(with_reason("Couldn't write.", 0), "Couldn't write.");
}

// Writes the text to the target through an AtomicFile and commits it.
bool commit_text(const std::string& target, const std::string& text,
                 NewFileForm form = NewFileForm::kUnnamedWherePossible) {
  // False means that the open or the commit failed; the early return leaves an AtomicFile that
  // never opened.
  AtomicFile file;
  if (!file.open(target, form)) return false;
  file.write(text);
  return file.commit();
}

// Bytes of another file join the buffered ones in order, from where they
// are asked for, and a source that ends early gives what it has.
TEST(AtomicFile, AppendsAnotherFilesBytesInOrder) {
  TempDir dir;
  std::string source_bytes;
  for (int i = 0; i < 300000; ++i) source_bytes += static_cast<char>('a' + i % 26);
  test::write_file(dir.file("source"), source_bytes);
  const int source = ::open(dir.file("source").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(source, 0);
  AtomicFile file;
  ASSERT_TRUE(file.open(dir.file("target")));
  file.write("head:");
  // "head:" was written just before and may still be buffered; it has to land ahead of the copied
  // bytes.
  EXPECT_EQ(file.append_file(source, 10, 200000), 200000);
  file.put('|');
  // Only 10 of the 300000 source bytes lie from 299990 on, so 10 of the 100 asked for are copied.
  // The short count is the only sign of it: failed() stays false.
  EXPECT_EQ(file.append_file(source, 299990, 100), 10);
  EXPECT_EQ(file.offset(), 5 + 200000 + 1 + 10);
  EXPECT_FALSE(file.failed());
  ASSERT_TRUE(file.commit());
  ::close(source);
  EXPECT_EQ(test::read_file(dir.file("target")),
            "head:" + source_bytes.substr(10, 200000) + "|" + source_bytes.substr(299990));
}

TEST(AtomicFile, ReplacementKeepsTheModeOfTheFileItReplaces) {
  for (NewFileForm form : {NewFileForm::kUnnamedWherePossible, NewFileForm::kNamed}) {
    TempDir dir;
    const std::string target = dir.file("index");
    test::write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    ASSERT_TRUE(commit_text(target, "new", form));
    struct stat st;
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // A second mode shows that the first was taken from the old file and is not a fixed value.
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(commit_text(target, "newer", form));
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(test::read_file(target), "newer");
    EXPECT_EQ(test::listing(dir.path()), "index");
  }
}

TEST(AtomicFile, TheNewFileIsNamelessWhileWrittenWhereTheFileSystemAllows) {
  TempDir dir;
  // O_TMPFILE makes a file with no directory entry. Where the file system refuses it, a nameless
  // new file cannot be expected and the test is skipped.
  const int probe = ::open(dir.path().c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (probe < 0) GTEST_SKIP() << "no files without a name here";
  ::close(probe);
  for (NewFileForm form : {NewFileForm::kUnnamedWherePossible, NewFileForm::kNamed}) {
    const bool named = form == NewFileForm::kNamed;
    AtomicFile file;
    ASSERT_TRUE(file.open(dir.file("index"), form));
    file.write(std::string(1 << 17, 'x'));
    // Listed before the commit, while the new file is still being written: its name may show for
    // kNamed only.
    const std::string seen = test::listing(dir.path());
    EXPECT_EQ(seen.find("index.new-") != std::string::npos, named) << seen;
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(test::listing(dir.path()), "index");
    EXPECT_EQ(file_size(dir.file("index")), 1 << 17);
  }
}

TEST(AtomicFile, LinkedTargetIsWrittenWhereTheLinkPoints) {
  TempDir dir;
  test::write_file(dir.file("real/index"), "old");
  ASSERT_EQ(::symlink("real/index", dir.file("relative").c_str()), 0);
  ASSERT_EQ(::symlink("relative", dir.file("chain").c_str()), 0);  // a link to a link
  ASSERT_TRUE(commit_text(dir.file("chain"), "new"));
  // A plain rename onto "chain" would put a file in place of the link, so both links must still be
  // links while the contents change at their end.
  EXPECT_TRUE(is_symbolic_link(dir.file("chain")));
  EXPECT_TRUE(is_symbolic_link(dir.file("relative")));
  EXPECT_EQ(test::read_file(dir.file("real/index")), "new");
  EXPECT_EQ(test::listing(dir.file("real")), "index");
  // A dangling link makes its destination.
  ASSERT_EQ(::symlink(dir.file("real/later").c_str(), dir.file("absolute").c_str()), 0);
  ASSERT_TRUE(commit_text(dir.file("absolute"), "first"));
  EXPECT_TRUE(is_symbolic_link(dir.file("absolute")));
  EXPECT_EQ(test::read_file(dir.file("real/later")), "first");
  // A loop of links is an error and leaves the links as they are.
  ASSERT_EQ(::symlink("loop-b", dir.file("loop-a").c_str()), 0);
  ASSERT_EQ(::symlink("loop-a", dir.file("loop-b").c_str()), 0);
  AtomicFile loop;
  EXPECT_FALSE(loop.open(dir.file("loop-a")));
  EXPECT_EQ(loop.error(), ELOOP);
  EXPECT_TRUE(is_symbolic_link(dir.file("loop-a")));
}

TEST(AtomicFile, TargetNamesUpToTheLongestNameAreWritten) {
  TempDir dir;
  // The longest name that takes the new file's suffix whole.
  const size_t whole = NAME_MAX - owned_pattern(".new-").size();
  for (NewFileForm form : {NewFileForm::kUnnamedWherePossible, NewFileForm::kNamed}) {
    for (size_t length : {whole, whole + 1, size_t{NAME_MAX}}) {
      const std::string name(length, 'n');
      ASSERT_TRUE(commit_text(dir.file(name), "x", form)) << length;
      EXPECT_EQ(test::read_file(dir.file(name)), "x") << length;
      std::filesystem::remove(dir.file(name));
    }
  }
  EXPECT_EQ(test::listing(dir.path()), "");
}

TEST(Temporaries, AnEndingSignalRemovesTheNewFileAndEndsWithItsStatus) {
  TempDir dir;
  test::write_file(dir.file("index"), "published");
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    // The signal has to end a process, so a child takes it and the test program lives on to look
    // at what is left.
    const pid_t pid = ::fork();
    if (pid == 0) {
      // Handlers come before the new file, so that no signal can find the file there without them.
      handle_interrupting_signals();
      AtomicFile file;
      if (!file.open(dir.file("index"))) ::_exit(1);
      file.write(std::string(1 << 17, 'x'));  // past the buffer: the new file has bytes
      ::raise(signal_number);
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A child that outlived the signal would exit with 0, and one whose open failed with 1;
    // neither counts as signalled.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << signal_number;
    EXPECT_EQ(test::listing(dir.path()), "index") << signal_number;
    EXPECT_EQ(test::read_file(dir.file("index")), "published");
  }
}

TEST(Temporaries, RemovalTakesRegisteredFilesAndDirectoriesOnly) {
  TempDir dir;
  test::write_file(dir.file("kept"), "k");
  test::write_file(dir.file("private/a"), "a");
  test::write_file(dir.file("private/b"), "b");
  std::filesystem::create_directory(dir.file("private/empty"));
  // Registered by hand, while AtomicFile registers its own new file and "kept" is withdrawn when
  // its Temporary leaves its scope. Only "kept" may survive the removal.
  Temporary directory(dir.file("private"), TemporaryKind::kDirectory);
  AtomicFile file;
  ASSERT_TRUE(file.open(dir.file("index")));
  file.write("partial");
  { Temporary withdrawn(dir.file("kept"), TemporaryKind::kFile); }
  remove_registered_temporaries();
  EXPECT_EQ(test::listing(dir.path()), "kept");
  directory.withdraw();
  file.abandon();
}

}  // namespace
}  // namespace kwest
