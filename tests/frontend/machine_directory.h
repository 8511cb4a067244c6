// A fresh temporary directory holding the demo machine (see
// firmware_screen.h) and a link to dravik-cli; removed with the object.
#pragma once
#include <stdlib.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

#include "frontend/firmware_screen.h"

inline std::string ReadText(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What a run of the tool gave: its exit code, stdout and stderr.
struct CliOutcome {
  int Code;
  std::string Out, Err;
};

struct MachineDirectory {
  MachineDirectory() {
    char name[] = "/tmp/dravik-machine-XXXXXX";
    if (!mkdtemp(name)) throw std::runtime_error("cannot create a temporary machine directory");
    Path = name;
    std::filesystem::create_symlink(DRAVIK_CLI, Path / "dravik-cli");
    firmware_screen::MakeMachine(Path);
  }
  ~MachineDirectory() { std::filesystem::remove_all(Path); }
  MachineDirectory(const MachineDirectory&) = delete;
  MachineDirectory& operator=(const MachineDirectory&) = delete;

  // Runs "dravik-cli SUBCOMMAND ARGUMENTS" there, with its output in
  // out.txt and err.txt; returns the exit code.
  int Run(const std::string& arguments, const std::string& subcommand = "run") const {
    return Shell(subcommand + " " + arguments);
  }
  // Runs "dravik-cli COMMAND_LINE" there and reads what it wrote.
  CliOutcome Cli(const std::string& commandLine) const {
    int code = Shell(commandLine);
    return {code, ReadText(Path / "out.txt"), ReadText(Path / "err.txt")};
  }

  std::filesystem::path Path;

 private:
  int Shell(const std::string& commandLine) const {
    std::string command = "cd '" + Path.string() + "' && ./dravik-cli " + commandLine + " >out.txt 2>err.txt";
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};
