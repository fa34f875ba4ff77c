// Splitting the command string of rxkwEmulate into the arguments of one
// kwestix command, by the argument conventions of OS/2 and Windows programs:
// blanks separate arguments, double quotes group them, and backslashes escape
// a double quote only when they stand right before it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kwest {

// The longest command string the library runs; a longer one is refused as an
// invalid call rather than cut, since a cut command could run a different
// command (write another index file, search other words).
constexpr size_t kMaxCommand = 999;

// The arguments of the command, in order. Runs of spaces, tabs and newlines
// separate arguments; a double quote starts or ends a quoted part (in which
// blanks belong to the argument) and is dropped; 2n backslashes before a
// double quote give n backslashes and the quote acts, 2n+1 give n backslashes
// and a literal double quote; other backslashes are ordinary characters. A
// quoted part that is never closed runs to the end. An empty result means the
// command holds no argument. "" yields an empty argument.
std::vector<std::string> split_command(std::string_view command);

}  // namespace kwest
