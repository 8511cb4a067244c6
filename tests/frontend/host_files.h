// Host files for the front end's tests: a fresh directory, whole files.
#pragma once
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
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

enum class PipeEnd { Reader, Writer };

// After a few seconds takes the other end of a pipe that the code under
// test may wait on, so that a wait fails the test instead of hanging it.
// A reader drains what is written; a writer opens and closes its end, so
// that the waiting reader sees an empty file. Fired: the wait was met.
class PipePartnerAfterAWhile {
 public:
  PipePartnerAfterAWhile(fs::path pipe, PipeEnd end)
      : pipe_(std::move(pipe)), end_(end), thread_([this] { Partner(); }) {}
  ~PipePartnerAfterAWhile() {
    done_ = true;
    thread_.join();
  }
  bool Fired() const { return fired_; }

 private:
  void Partner() {
    const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int readEnd = -1;
    char buffer[4096];
    while (!done_) {
      if (std::chrono::steady_clock::now() >= due) {
        if (end_ == PipeEnd::Reader) {
          if (readEnd < 0) readEnd = ::open(pipe_.c_str(), O_RDONLY | O_NONBLOCK);
          if (readEnd >= 0 && ::read(readEnd, buffer, sizeof buffer) > 0) fired_ = true;
        } else if (int writeEnd = ::open(pipe_.c_str(), O_WRONLY | O_NONBLOCK); writeEnd >= 0) {
          fired_ = true;  // opens only while a reader waits
          ::close(writeEnd);
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (readEnd >= 0) ::close(readEnd);
  }

  fs::path pipe_;
  PipeEnd end_;
  std::atomic<bool> done_{false}, fired_{false};
  std::thread thread_;
};

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace host_files
