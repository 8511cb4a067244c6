// Starting the machine in a directory of the user's choice, as if the
// program had been started from a link placed there: its files are read
// from that directory and its images are saved back into it.
#pragma once
#include <filesystem>
#include <string>

struct MachineDirEntry {
  bool Entered = false;
  std::string ProgramPath;  // what to start the machine with (StartupCreate)
  std::string Error;        // why the directory could not be entered
};

// Makes dir the current directory and returns a program path inside it
// with the name of the program that was started. dir must exist and be a
// directory; otherwise nothing changes and Error says why.
MachineDirEntry EnterMachineDir(const std::filesystem::path& dir, const std::string& programPath);
