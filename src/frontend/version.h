// The program's version, as the build gives it.
#pragma once

inline constexpr const char* ProgramVersion = DRAVIK_VERSION;
