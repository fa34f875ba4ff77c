/*
 * Each runner saves a REXX program in the test's directory, runs regina there and returns its
 * result; run_rexx wraps the body in a prelude and a try routine, then hands the whole text to
 * run_rexx_raw.
 */
#include "rexx_program.h"

#include <gtest/gtest.h>

namespace kwest::test {

ProcessResult run_rexx_raw(const TempDir& dir, const std::string& program, const std::string& name) {
  const std::string path = dir.file(name + ".rexx");
  write_file(path, program);
  // The env command sets LD_LIBRARY_PATH for the child alone, so that RxFuncAdd can find the
  // library by the bare name rxkwest.
  return run_program({"/usr/bin/env", std::string("LD_LIBRARY_PATH=") + RXKWEST_DIR, REGINA_PATH, path}, dir.path());
}

ProcessResult run_rexx(const TempDir& dir, const std::string& body, const std::string& name) {
  // The exit keeps a finished body from falling into the try routine. Inside try, an error raised
  // by interpret jumps to try_failed, which returns from the same call, so the body goes on after
  // it.
  const std::string program =
      "call RxFuncAdd 'rxkwLoadFuncs', 'rxkwest', 'rxkwLoadFuncs'\n"
      "call rxkwLoadFuncs\n" +
      body +
      "\nexit 0\n"
      "try:\n"
      "  signal on syntax name try_failed\n"
      "  interpret 'try_result =' arg(1)\n"
      "  return try_result\n"
      "try_failed:\n"
      "  return 'error' rc\n";
  return run_rexx_raw(dir, program, name);
}

void expect_program_completed(const ProcessResult& run) {
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_NE(run.out.find("done\n"), std::string::npos) << run.out;
}

std::string rexx_quote(const std::string& text) {
  std::string quoted = "'";
  // A quote inside the text would end the literal, so it's becomes 'it''s'.
  for (char c : text) {
    quoted.push_back(c);
    if (c == '\'') quoted.push_back('\'');
  }
  return quoted + "'";
}

}  // namespace kwest::test
