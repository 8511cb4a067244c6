// Where the programs find the files they share with every machine they
// make: the demo firmware's ROM images, the face picture, the key sprites,
// the character set, and the sample configuration and disk. They are found
// relative to the running executable, so an installation works under any
// prefix: PREFIX/bin/dravik reads PREFIX/share/dravik. A program run from
// its build directory reads what the build made in data/ and firmware/
// beside it.
#pragma once
#include <filesystem>
#include <vector>

// The shared directory of an installation, relative to its bin/.
inline constexpr const char* InstalledSharedDir = "../share/dravik";

// The executable of this process, with links resolved; empty if unknown.
std::filesystem::path RunningExecutable();

// The directories that hold the shared files of the given executable, in
// the order they are searched.
std::vector<std::filesystem::path> SharedFileDirs(const std::filesystem::path& executable);

// The first of dirs that holds name (a relative path); empty if none does.
std::filesystem::path FindSharedFile(const std::vector<std::filesystem::path>& dirs, const std::filesystem::path& name);
