// Starting the machine in a directory of the user's choice, as if the
// program had been started from a link placed there: its files are read
// from that directory and its images are saved back into it. A directory
// that does not exist yet is first made as a copy of the demo machine.
#pragma once
#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "frontend/startup.h"

struct MachineDirEntry {
  bool Entered = false;
  std::string ProgramPath;  // what to start the machine with (StartupCreate)
  std::string Error;        // why the directory could not be entered
};

// Makes dir the current directory and returns a program path inside it
// with the name of the program that was started. dir must exist and be a
// directory; otherwise nothing changes and Error says why.
MachineDirEntry EnterMachineDir(const std::filesystem::path& dir, const std::string& programPath);

// The per-user machine directory: $XDG_DATA_HOME/dravik/machine, or
// $HOME/.local/share/dravik/machine when XDG_DATA_HOME is unset, empty or
// relative. Empty when HOME is needed and unset or relative.
std::filesystem::path UserMachineDir(const char* xdgDataHome, const char* home);
std::filesystem::path UserMachineDir();  // from this process's environment

// What a new machine directory holds: copies of the shared files of these
// names (frontend/shared_files.h).
inline constexpr std::array<const char*, 7> DemoMachineFiles = {
    "rom0.bin", "rom1.bin", CharsetFile, FacePicture, KeysPicture, ConfigFile, "disk0/HELLO.TXT"};

struct MachineDirMaking {
  bool Ready = false;  // the directory is there to be entered
  bool Made = false;   // it was made just now
  std::string Error;   // why it is not there
};

// Leaves an existing dir as it is. A missing one is made, with its
// parents, of copies of DemoMachineFiles found in sharedDirs. The copies
// are made in a fresh directory beside it, which then takes dir's name:
// an interrupted start leaves no half-made machine, and whatever appeared
// at dir meanwhile is neither written into nor replaced. When a shared
// file is missing nothing is made.
MachineDirMaking MakeMissingMachineDir(const std::filesystem::path& dir,
                                       const std::vector<std::filesystem::path>& sharedDirs);

// Why dir can neither be entered nor made, as a sentence about the
// offending path; empty when it is a directory, or nothing yet below one.
std::string MachineDirRefusal(const std::filesystem::path& dir);

// What the program says once, when it has made dir.
std::string MadeMachineDirMessage(const std::filesystem::path& dir);
