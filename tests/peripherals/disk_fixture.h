// A fresh machine with an empty disk directory, and the drive's registers
// reached through the bus the way instructions reach them.
#pragma once
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/machine.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/host_report.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace disk_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

inline constexpr int32_t ControlRegister = 0x3FFFC;
inline constexpr int32_t DiscardRegister = 0x3FFFD;
inline constexpr int32_t DataRegister = 0x3FFFE;
inline constexpr int32_t StatusRegister = 0x3FFFF;  // the command register when written

inline std::vector<std::string> Reports;
inline void RecordReport(ReportKind, const std::string& text) { Reports.push_back(text); }

// Runs the after-instruction actions as CpuStep does, including those
// appended while they run.
inline void RunQueue() {
  for (int i = 0; i < Cycle.Queue.Count(); ++i) Cycle.Queue[i]();
}

// One instruction writing or reading one byte of the drive's registers.
inline void BusWrite(int32_t address, uint8_t value) {
  Cycle.Queue.Clear();
  *WritePointer(address) = value;
  RunQueue();
}

inline uint8_t BusRead(int32_t address) {
  Cycle.Queue.Clear();
  uint8_t value = *ReadPointer(address);
  RunQueue();
  return value;
}

inline uint8_t Status() { return BusRead(StatusRegister); }
inline void Command(uint8_t command) { BusWrite(StatusRegister, command); }

inline void Send(const Bytes& bytes) {
  for (uint8_t b : bytes) BusWrite(DataRegister, b);
}

inline Bytes Receive(int count) {
  Bytes bytes;
  for (int i = 0; i < count; ++i) bytes.push_back(BusRead(DataRegister));
  return bytes;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// 11 name bytes from text padded with spaces ("README  TXT").
inline Bytes Name(const std::string& text) {
  Bytes name(text.begin(), text.end());
  name.resize(NameLength, ' ');
  return name;
}

inline Bytes Le(uint32_t value, int count) {
  Bytes bytes(count);
  StoreLE(value, bytes.data(), count);
  return bytes;
}

inline Bytes Pattern(int size) {
  Bytes bytes(size);
  for (int i = 0; i < size; ++i) bytes[i] = uint8_t(i * 7 + 3);
  return bytes;
}

inline constexpr fs::perms ReadOnly = fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;

// For its lifetime the process counts as an ordinary user, so that file
// permissions hold even where the tests run as root. dropped() is false
// when root cannot give its rights up here. Root's groups stay: give the
// group the rights that others have.
class WithoutRootRights {
 public:
  WithoutRootRights() : root_(geteuid() == 0) {
    if (root_) dropped_ = seteuid(65534) == 0;
  }
  ~WithoutRootRights() {
    if (dropped_) (void)seteuid(0);
  }
  bool dropped() const { return !root_ || dropped_; }

 private:
  bool root_;
  bool dropped_ = false;
};

class DiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    std::string templ = (fs::temp_directory_path() / "dravik-disk-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    root_ = templ;
    disk_ = root_ / "disk0";
    fs::create_directory(disk_);
    Dos.DiskPath = disk_.string();
    Reports.clear();
    SetReportHandler(RecordReport);
  }

  void TearDown() override {
    SetReportHandler(nullptr);
    ResetProgramState();  // closes the host files
    fs::remove_all(root_);
  }

  fs::path Disk(const std::string& name) const { return disk_ / name; }
  // The files of the disk directory, hidden ones too, in name order.
  std::vector<std::string> DiskNames() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(disk_)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Lets an ordinary user reach the disk directory, with its own rights on it.
  void OpenToEveryone(fs::perms disk) const {
    fs::permissions(root_, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    fs::permissions(disk_, disk);
  }
  fs::path Outside(const std::string& name) const { return root_ / name; }

  static void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }

  static Bytes ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Puts bytes into FddBuffer, as the parameter phase of a command leaves them.
  static void Place(int offset, const Bytes& bytes) {
    std::copy(bytes.begin(), bytes.end(), Fdd.FddBuffer.begin() + offset);
  }

  static Bytes BufferBytes(int offset, int count) {
    return Bytes(Fdd.FddBuffer.begin() + offset, Fdd.FddBuffer.begin() + offset + count);
  }

  fs::path root_;
  fs::path disk_;
};

}  // namespace disk_test
