// Snapshot files from anywhere: decoding checks every field; a file that
// decodes encodes again to the same machine, and restoring it opens only
// files inside the disk directory (the drive's) and the current directory
// (a serial transfer's), after which the machine runs.
#include <string>

#include "frontend/driver.h"
#include "frontend/machine.h"
#include "frontend/snapshot_file.h"
#include "fuzz_support.h"
#include "peripherals/dos.h"
#include "peripherals/host_report.h"

namespace {

constexpr int Ticks = 5;

// root/outside.txt; root/cwd, the current directory, where a serial
// transfer's files live; root/d/disk0, the disk directory, beside no
// directory of the machine's. The files are those the seeds hold open.
fuzz::fs::path MakeTree() {
  const fuzz::fs::path root = fuzz::FreshDir("snapshot");
  fuzz::WriteFile(root / "outside.txt", "not the machine's");
  fuzz::fs::create_directories(root / "cwd");
  fuzz::fs::create_directories(root / "d" / "disk0");
  fuzz::WriteFile(root / "d" / "disk0" / "HELLO.TXT", "hello");
  fuzz::WriteFile(root / "d" / "disk0" / "DATA.BIN", "0123456789");
  fuzz::WriteFile(root / "cwd" / "line.txt", "a serial transfer");
  return root;
}

// What a restore and a run may change: the two directories' contents.
bool MachineFile(const std::string& name) { return name.starts_with("cwd/") || name.starts_with("d/disk0/"); }

void CheckEncodesAgain(const SnapshotFile& file) {
  std::string error;
  std::optional<SnapshotFile> again = DecodeSnapshot(EncodeSnapshot(file), error);
  fuzz::Check(again.has_value(), "a decoded snapshot does not decode once encoded again: " + error);
  fuzz::Check(again->Machine == file.Machine, "a decoded snapshot encodes to another machine");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReportHandler([](ReportKind, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<SnapshotFile> file = DecodeSnapshot({data, size}, error);
  if (!file) {
    fuzz::Check(!error.empty(), "a refused snapshot without a reason");
    return 0;
  }
  CheckEncodesAgain(*file);

  const fuzz::fs::path root = MakeTree();
  fuzz::fs::current_path(root / "cwd");
  EnterBaseState();
  Dos.DiskPath = (root / "d" / "disk0").string();
  fuzz::WriteFile(root / "in.dstate", fuzz::AsText(data, size));
  auto before = fuzz::TreeDigest(root);
  const StateFileResult loaded = LoadStateFileToRun(root / "in.dstate", RomCheck::Force);
  if (loaded.Ok) {
    Driver.CyclesPerTick = std::clamp(Driver.CyclesPerTick, 0, 20000);  // a short run whatever the clock
    for (int i = 0; i < Ticks; ++i) OnRunTimer();
  } else {
    fuzz::Check(fuzz::TreeDigest(root) == before, "a refused restore changed files: " + loaded.Error);
  }
  ResetProgramState();
  fuzz::fs::current_path(root);
  auto after = fuzz::TreeDigest(root);
  std::erase_if(before, [](const auto& e) { return MachineFile(e.first); });
  std::erase_if(after, [](const auto& e) { return MachineFile(e.first); });
  fuzz::Check(before == after, "restoring a snapshot changed files outside the machine's directories");
  return 0;
}
