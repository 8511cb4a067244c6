// Host files for the front end's tests: a fresh directory, whole files.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <csignal>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace host_files {

namespace fs = std::filesystem;

// A new, empty directory under /tmp; empty on failure.
inline fs::path MakeTempDir(const std::string& prefix) {
  std::string name = "/tmp/" + prefix + "-XXXXXX";
  return mkdtemp(name.data()) ? fs::path(name) : fs::path();
}

inline void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

inline std::vector<uint8_t> ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Turns an open or read that would wait for ever into an interrupted one
// after a few seconds, so that a test fails instead of hanging.
class TimeoutGuard {
 public:
  TimeoutGuard() {
    fired_ = 0;
    struct sigaction action {};
    action.sa_handler = [](int) { fired_ = 1; };  // no SA_RESTART: the blocked call returns EINTR
    sigaction(SIGALRM, &action, &saved_);
    alarm(3);
  }
  ~TimeoutGuard() {
    alarm(0);
    sigaction(SIGALRM, &saved_, nullptr);
  }
  bool Fired() const { return fired_ != 0; }

 private:
  static inline volatile sig_atomic_t fired_ = 0;
  struct sigaction saved_ {};
};

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace host_files
