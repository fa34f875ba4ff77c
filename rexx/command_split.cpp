#include "rexx/command_split.h"

namespace kwest {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

}  // namespace

std::vector<std::string> split_command(std::string_view command) {
  std::vector<std::string> args;
  size_t i = 0;
  const size_t n = command.size();
  while (true) {
    while (i < n && is_blank(command[i])) ++i;
    if (i >= n) break;
    // One argument: it ends at a blank outside quotes, or at the end.
    std::string arg;
    bool quoted = false;
    while (i < n && (quoted || !is_blank(command[i]))) {
      const char c = command[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && command[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && command[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
          // With an even count the quote is handled as a quote next round.
        } else {
          arg.append(slashes, '\\');
        }
        continue;
      }
      if (c == '"')
        quoted = !quoted;
      else
        arg.push_back(c);
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace kwest
