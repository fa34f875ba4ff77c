// The versions that Kwest reports: the program's with -V and in its usage
// text, the REXX library's in the same places when a call runs them. The two
// are kept side by side so that a release changes both in one place.
#pragma once

namespace kwest {

inline constexpr const char* kProgramVersion = "1.3.1a";
inline constexpr const char* kLibraryVersion = "1.3";

}  // namespace kwest
