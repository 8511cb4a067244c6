// Start-up from any image files, configuration and character set, then a
// few ticks of the machine and the shut-down that saves RAM and registers:
// only the files the machine saves change, and nothing else in or outside
// the machine's directory.
//
// Input: files separated by the byte sequence "\n--\n", in the order of
// Files below; missing ones are left out.
#include <algorithm>
#include <array>
#include <string>

#include "frontend/driver.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "fuzz_support.h"
#include "peripherals/host_report.h"

namespace {

constexpr std::array Files = {"rom0.bin", "rom1.bin", "ram0.bin", "register.bin", "charset.bin", ConfigFile};
constexpr std::string_view Separator = "\n--\n";
constexpr int Ticks = 3;

bool SavedByTheMachine(const std::string& name) { return name == "ram0.bin" || name == "register.bin"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReportHandler([](ReportKind, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::fs::path root = fuzz::FreshDir("images");
  const fuzz::fs::path dir = root / "machine";
  fuzz::fs::create_directories(dir / "disk0");
  fuzz::WriteFile(root / "beside.txt", "beside the machine");
  std::string_view rest = fuzz::AsText(data, size);
  for (const char* name : Files) {
    if (rest.empty()) break;
    const size_t end = rest.find(Separator);
    fuzz::WriteFile(dir / name, rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + Separator.size());
  }
  auto before = fuzz::TreeDigest(root);

  fuzz::fs::current_path(dir);
  ResetProgramState();
  StartupCreate((dir / "dravik").string());
  StartupShow();
  Driver.CyclesPerTick = std::min(Driver.CyclesPerTick, 20000);  // a clock of any size, a short run
  for (int i = 0; i < Ticks; ++i) OnRunTimer();
  StartupClose();
  ResetProgramState();
  fuzz::fs::current_path(root);

  auto after = fuzz::TreeDigest(root);
  std::erase_if(before, [](const auto& e) { return SavedByTheMachine(fuzz::fs::path(e.first).filename().string()); });
  std::erase_if(after, [](const auto& e) {
    return SavedByTheMachine(fuzz::fs::path(e.first).filename().string()) || e.first.starts_with("machine/disk0/");
  });
  fuzz::Check(before == after, "start-up or shut-down changed a file it does not save");
  return 0;
}
