// Running REXX programs with the regina interpreter against the built
// librxkwest.so, for the library's end-to-end tests.
#pragma once

#include <string>

#include "support.h"

namespace kwest::test {

// Writes the program body into dir/name.rexx behind a prelude that loads the
// library's functions, and runs it with regina in dir. The body may call
// try(expression), which gives the expression's value or "error <n>" when
// evaluating it raised the interpreter's error n (40 for an invalid call).
ProcessResult run_rexx(const TempDir& dir, const std::string& body, const std::string& name = "test");

// The same program without the prelude.
ProcessResult run_rexx_raw(const TempDir& dir, const std::string& program, const std::string& name = "test");

// Checks that the interpreter ran the whole program, which prints "done" at
// its end, and ended normally with nothing on standard error.
void expect_program_completed(const ProcessResult& run);

// A REXX string literal for the text (single quotes doubled).
std::string rexx_quote(const std::string& text);

}  // namespace kwest::test
