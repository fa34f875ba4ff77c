#include "rexx/command_split.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kwest {
namespace {

TEST(CommandSplit, TableOfCommands) {
  struct Case {
    std::string command;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"", {}},
      {" \t\n ", {}},
      {"-V", {"-V"}},
      {"  -w\tapple \n -f  my.idx  ", {"-w", "apple", "-f", "my.idx"}},
      {"-w \"big cat\" -f my.idx", {"-w", "big cat", "-f", "my.idx"}},
      // Quotes toggle anywhere in an argument and are dropped.
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"-f \"\" x", {"-f", "", "x"}},
      {"\"unclosed quote  runs on", {"unclosed quote  runs on"}},
      // Backslashes before a quote: 2n give n and the quote acts, 2n+1 give n and a literal quote.
      {"\\\"a b\\\"", {"\"a", "b\""}},
      {"\\\\\"a b\"", {"\\a b"}},
      {"\\\\\\\"x", {"\\\"x"}},
      {"\\\\\\\\\"a b\"", {"\\\\a b"}},
      // Backslashes elsewhere are ordinary.
      {"c:\\dir\\sub\\ x\\\\y", {"c:\\dir\\sub\\", "x\\\\y"}},
      {"\"a\\\\b\"", {"a\\\\b"}},
      {"\"say \\\"hi\\\" now\"", {"say \"hi\" now"}},
      {"trailing\\", {"trailing\\"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_command(c.command), c.args) << "command: " << c.command;
}

}  // namespace
}  // namespace kwest
