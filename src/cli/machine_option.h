// --machine DIR, shared by the sub-commands that start the machine: the
// machine's files are read from DIR and its images saved there, as if the
// tool had been started from a link in DIR.
//
// A sub-command adds the option with AddMachineOption(cmd) and starts the
// machine with MachineProgramPath(app) where it would use app.get_name().
// Entering DIR changes the current directory, so options that name files
// of the user's take ->transform(FromStartDirectory) to keep meaning the
// file the user named.
#pragma once
#include <CLI/CLI.hpp>
#include <string>

void AddMachineOption(CLI::App* cmd,
                      const std::string& description =
                          "read the machine's files from DIR and save its images there, as if started "
                          "from a link in DIR (DIR must exist)");

// The DIR given with --machine, empty without the option.
const std::string& MachineOptionDir();

// A relative path made absolute against the directory the tool was
// started in.
extern const CLI::Validator FromStartDirectory;

// A file name typed after start-up (a console command's), made absolute
// against the directory the tool was started in, as the options' are.
std::string FromStartDirectoryPath(const std::string& path);

// The program path for StartupCreate. With --machine given, first makes
// DIR the current directory; a directory that cannot be entered is an
// argument error.
std::string MachineProgramPath(const CLI::App& app);
