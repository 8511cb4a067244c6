// Helpers shared by the fuzz targets: a private scratch directory, files
// written into it, and a digest of a directory tree for checking that a
// run changed nothing where it must not.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <system_error>

namespace fuzz {

namespace fs = std::filesystem;

// Stops the run with a message: libFuzzer reports the abort as a finding
// and keeps the input that caused it.
[[noreturn]] inline void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what.c_str());
  std::abort();
}

inline void Check(bool condition, const std::string& what) {
  if (!condition) Fail(what);
}

// A directory of the process's own under the temporary directory, removed
// when the process exits normally (a finding leaves it for a look).
inline fs::path MakeScratchDir() {
  std::string templ = (fs::temp_directory_path() / "dravik-fuzz-XXXXXX").string();
  if (!mkdtemp(templ.data())) Fail("no scratch directory");
  return templ;
}

void RemoveScratchDir();

inline const fs::path& ScratchDir() {
  static const fs::path dir = MakeScratchDir();
  // Registered once dir is made, so that it runs before dir is destroyed.
  [[maybe_unused]] static const bool removed = std::atexit(RemoveScratchDir) == 0;
  return dir;
}

inline void RemoveScratchDir() {
  std::error_code ec;
  fs::remove_all(ScratchDir(), ec);
}

// An empty directory of that name inside the scratch directory.
inline fs::path FreshDir(const std::string& name) {
  fs::path dir = ScratchDir() / name;
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(dir, ec);
  fs::create_directories(dir);
  return dir;
}

inline void WriteFile(const fs::path& path, std::string_view bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline std::string_view AsText(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Every entry under root (links not followed) with its kind and, for a
// regular file, its contents: equal digests mean nothing was touched.
inline std::map<std::string, std::string> TreeDigest(const fs::path& root) {
  std::map<std::string, std::string> digest;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    std::string entry = std::to_string(int(status.type()));
    if (status.type() == fs::file_type::regular) entry += ":" + ReadFile(it->path());
    if (status.type() == fs::file_type::symlink) entry += ":" + fs::read_symlink(it->path(), ec).string();
    digest[fs::relative(it->path(), root, ec).string()] = entry;
  }
  return digest;
}

// Reads little-endian fields off the front of a fuzz input.
class InputReader {
 public:
  InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  uint16_t Word() { return uint16_t(Byte() | (Byte() << 8)); }
  size_t Left() const { return size_ - pos_; }
  std::string_view Rest() {
    std::string_view rest = AsText(data_ + pos_, size_ - pos_);
    pos_ = size_;
    return rest;
  }
  // The next count bytes or as many as are left.
  std::string_view Take(size_t count) {
    if (count > Left()) count = Left();
    std::string_view part = AsText(data_ + pos_, count);
    pos_ += count;
    return part;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

}  // namespace fuzz
