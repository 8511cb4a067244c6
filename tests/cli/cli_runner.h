// Runs dravik-cli as a child process and captures what it prints.
#pragma once
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

struct CliResult {
  int ExitCode;
  std::string Output;  // stdout and stderr together
};

// In dir when one is given, else in the current directory.
inline CliResult RunCli(const std::string& args, const std::filesystem::path& dir = {}) {
  std::string command = (dir.empty() ? "" : "cd '" + dir.string() + "' && ") + DRAVIK_CLI + " " + args + " 2>&1";
  CliResult result{-1, {}};
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return result;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) result.Output.append(buffer, n);
  int status = pclose(pipe);
  result.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

// A file in a fresh temporary directory, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& contents, const std::string& name = "case.json") {
    dir_ = std::filesystem::temp_directory_path() /
           ("dravik-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / name) << contents;
    path_ = (dir_ / name).string();
  }
  ~TempFile() { std::filesystem::remove_all(dir_); }
  const std::string& Path() const { return path_; }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::string path_;
};
