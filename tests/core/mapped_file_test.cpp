#include "core/mapped_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "core/files.h"
#include "support.h"

namespace kwest {
namespace {

using test::TempDir;

constexpr size_t kPage = 4096;

// Bytes that differ from page to page and hold line ends and zeros.
std::string varied_bytes(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 97 == 0 ? '\n' : i % 89 == 0 ? 0 : 'a' + i % 23);
  return bytes;
}

// What a reader gives from the offset on: a few bytes, a line, the bytes
// up to the next zero byte, and the rest.
std::string read_from(ByteReader& reader, int64_t at) {
  reader.seek(at);
  std::string got;
  for (int i = 0; i < 3; ++i) got += std::to_string(reader.get()) + ",";
  std::string line;
  reader.read_line(line, 200);
  got += "|" + line + "|" + std::to_string(reader.skip_past(0, at + 300)) + std::to_string(reader.tell()) + "|";
  char rest[20000];
  got.append(rest, reader.read(rest, sizeof rest));
  return got + "|" + std::to_string(reader.get());
}

// A reader in place reads what a reader through its buffer reads, from any
// offset, and reads on through the buffer what the file gained since.
TEST(ByteReader, ReadsInPlaceWhatItReadsThroughTheBuffer) {
  TempDir dir;
  const std::string path = dir.file("f");
  std::string bytes = varied_bytes(3 * kPage + 123);
  test::write_file(path, bytes);
  ByteReader buffered(7), in_place(7);
  ASSERT_TRUE(buffered.open(path));
  ASSERT_TRUE(in_place.open(path));
  ASSERT_TRUE(in_place.read_in_place());
  EXPECT_TRUE(in_place.in_place());
  const int64_t size = static_cast<int64_t>(bytes.size());
  for (int64_t at : {int64_t{0}, int64_t{5}, int64_t{kPage - 1}, int64_t{kPage}, size - 1, size, size + 10})
    EXPECT_EQ(read_from(in_place, at), read_from(buffered, at)) << at;

  bytes += "grown\n";
  test::write_file(path, bytes);  // the same file, written over and longer
  EXPECT_EQ(read_from(in_place, size - 3), read_from(buffered, size - 3));
  EXPECT_EQ(read_from(in_place, size + 2), read_from(buffered, size + 2));

  // What cannot be mapped is read through the buffer.
  test::write_file(dir.file("empty"), "");
  ByteReader empty;
  ASSERT_TRUE(empty.open(dir.file("empty")));
  EXPECT_FALSE(empty.read_in_place());
  EXPECT_EQ(empty.get(), -1);
  ByteReader closed;
  EXPECT_FALSE(closed.read_in_place());
}

// A file cut short while it is read in place: the bytes of the pages lost
// read as zeros, never as a crash, and after the next seek the reader reads
// what the file now holds, as through the buffer. Threads of a server read
// so too.
TEST(ByteReader, FileCutWhileReadInPlaceReadsAsDamage) {
  auto cut_while_read = [](const std::string& path) {
    test::write_file(path, std::string(5 * kPage, 'x'));
    ByteReader reader;
    ASSERT_TRUE(reader.open(path));
    ASSERT_TRUE(reader.read_in_place());
    reader.seek(0);
    EXPECT_EQ(reader.get(), 'x');
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    reader.seek(3 * kPage);
    EXPECT_EQ(reader.get(), 0);
    const std::string_view window = reader.window();  // the rest of the mapping
    EXPECT_EQ(window.size(), 2 * kPage - 1);
    EXPECT_EQ(window.find_first_not_of('\0'), window.npos);
    reader.seek(3 * kPage);
    EXPECT_EQ(reader.get(), -1);
    reader.seek(99);
    EXPECT_EQ(reader.get(), 'x');
    EXPECT_EQ(reader.get(), -1);
  };
  TempDir dir;
  cut_while_read(dir.file("main"));
  std::thread other([&] { cut_while_read(dir.file("thread")); });
  other.join();
}

// A file cut short under a mapping that is not the engine's.
void fault_outside_the_mappings(const std::string& path) {
  test::write_file(path, std::string(3 * kPage, 'y'));
  const int fd = ::open(path.c_str(), O_RDONLY);
  const auto* mapped = static_cast<const volatile char*>(::mmap(nullptr, 3 * kPage, PROT_READ, MAP_SHARED, fd, 0));
  if (::truncate(path.c_str(), 10) != 0) return;
  (void)mapped[2 * kPage];
}

// Reads one page in place, so that the engine's handler is installed. A
// fault that comes back for ever ends the process by the alarm instead.
void read_in_place_once(const std::string& path) {
  ::alarm(30);
  test::write_file(path, std::string(kPage, 'z'));
  ByteReader reader;
  if (!reader.open(path) || !reader.read_in_place() || reader.get() != 'z') _exit(3);
}

extern "C" void exit_with_seven(int) { _exit(7); }

// SIGBUS that is not a fault in an engine's mapping does what it did
// before the engine handled any: it ends the process, or goes to the
// handler the program had.
TEST(MappedFileDeathTest, OtherFaultsAreLeftAsTheyWere) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // each case starts a new process
  TempDir dir;
  EXPECT_EXIT(
      {
        read_in_place_once(dir.file("ours"));
        fault_outside_the_mappings(dir.file("theirs"));
      },
      ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(
      {
        read_in_place_once(dir.file("ours"));
        ::raise(SIGBUS);
      },
      ::testing::KilledBySignal(SIGBUS), "");
  EXPECT_EXIT(
      {
        struct sigaction action {};
        action.sa_handler = exit_with_seven;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGBUS, &action, nullptr);
        read_in_place_once(dir.file("ours"));
        fault_outside_the_mappings(dir.file("theirs"));
      },
      ::testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace kwest
