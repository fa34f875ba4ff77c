// The REXX entry points of librxkwest.so: rxkwLoadFuncs registers the
// library's functions with the interpreter, rxkwUnloadFuncs removes them, and
// rxkwEmulate runs one kwestix command. They follow the calling convention of
// REXX external functions and let nothing but return codes cross into the
// interpreter. The upper-case names are the same functions, for interpreters
// that look entry points up in upper case.
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#define INCL_RXSHV
#define INCL_RXFUNC
#include <rexxsaa.h>

#include "rexx/emulate.h"

namespace {

// The library name under which the functions are registered. Regina looks
// for lib<name>.so under the name as given and in lower case, so this finds
// librxkwest.so.
constexpr const char* kLibraryName = "RXKWEST";

// What a function returns to the interpreter for an invalid call: its error
// 40, incorrect call to routine.
constexpr APIRET kInvalidCall = 40;

struct Registration {
  const char* function;  // the REXX function name
  const char* entry;     // the entry point in this library
};

constexpr Registration kFunctions[] = {
    {"rxkwEmulate", "rxkwEmulate"},
    {"rxkwUnloadFuncs", "rxkwUnloadFuncs"},
    {"rxkwLoadFuncs", "rxkwLoadFuncs"},
};

// The library's description, kept in the file for tools that list it.
[[maybe_unused]] __attribute__((used)) const char kDescription[] = "RxKwest - REXX to Kwest library";

// Sets the function's result. The interpreter hands over a buffer of
// strlength bytes (RXAUTOBUFLEN as a rule); a text that does not fit gets a
// buffer from the interpreter's allocator, which the interpreter frees.
void set_result(PRXSTRING result, std::string_view text) {
  if (!result) return;
  if (!result->strptr || result->strlength < text.size() + 1) {
    char* buffer = static_cast<char*>(RexxAllocateMemory(text.size() + 1));
    if (!buffer) return;
    result->strptr = buffer;
  }
  text.copy(result->strptr, text.size());
  result->strptr[text.size()] = '\0';
  result->strlength = text.size();
}

// Sets one REXX variable by its symbolic name through the variable pool. A
// request with an empty name is not made.
void set_variable(std::string_view name, std::string_view value) {
  if (name.empty()) return;
  std::string name_copy(name);
  std::string value_copy(value);
  SHVBLOCK request{};
  request.shvnext = nullptr;
  request.shvcode = RXSHV_SYSET;
  MAKERXSTRING(request.shvname, name_copy.data(), name_copy.size());
  request.shvnamelen = name_copy.size();
  MAKERXSTRING(request.shvvalue, value_copy.data(), value_copy.size());
  request.shvvaluelen = value_copy.size();
  RexxVariablePool(&request);
}

APIRET load_funcs(ULONG argc, PRXSTRING result) {
  if (argc > 0) return kInvalidCall;
  // A function that is already registered stays as it is.
  for (const Registration& r : kFunctions) RexxRegisterFunctionDll(r.function, kLibraryName, r.entry);
  set_result(result, "");
  return 0;
}

APIRET unload_funcs(ULONG argc, PRXSTRING result) {
  if (argc > 0) return kInvalidCall;
  for (const Registration& r : kFunctions) RexxDeregisterFunction(r.function);
  set_result(result, "");
  return 0;
}

APIRET emulate(ULONG argc, PRXSTRING argv, PRXSTRING result) {
  std::vector<kwest::RexxArgument> args;
  try {
    args.reserve(argc);
    for (ULONG i = 0; i < argc; ++i) {
      if (RXNULLSTRING(argv[i]))
        args.emplace_back();
      else
        args.emplace_back(std::string_view(argv[i].strptr, argv[i].strlength));
    }
  } catch (...) {
    return kInvalidCall;
  }
  set_result(result, "0");
  const kwest::EmulateOutcome outcome = kwest::emulate_command(args, set_variable);
  if (!outcome.valid) return kInvalidCall;
  set_result(result, std::to_string(outcome.result));
  return 0;
}

}  // namespace

#define KWEST_EXPORT extern "C" __attribute__((visibility("default")))

KWEST_EXPORT APIRET rxkwLoadFuncs(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  return load_funcs(argc, result);
}
KWEST_EXPORT APIRET rxkwUnloadFuncs(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  return unload_funcs(argc, result);
}
KWEST_EXPORT APIRET rxkwEmulate(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return emulate(argc, argv, result);
}

KWEST_EXPORT APIRET RXKWLOADFUNCS(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  return load_funcs(argc, result);
}
KWEST_EXPORT APIRET RXKWUNLOADFUNCS(PCSZ, ULONG argc, PRXSTRING, PCSZ, PRXSTRING result) {
  return unload_funcs(argc, result);
}
KWEST_EXPORT APIRET RXKWEMULATE(PCSZ, ULONG argc, PRXSTRING argv, PCSZ, PRXSTRING result) {
  return emulate(argc, argv, result);
}
