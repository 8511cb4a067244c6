// Replay files from anywhere: decoding checks everything; a file that
// decodes encodes again and decodes once more, and plays back without
// touching a single host file, in the disk directory or elsewhere.
#include <string>

#include "frontend/history.h"
#include "frontend/machine.h"
#include "frontend/replay_file.h"
#include "fuzz_support.h"
#include "peripherals/dos.h"
#include "peripherals/host_report.h"

namespace {

constexpr int64_t Ticks = 50;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  SetReportHandler([](ReportKind, const std::string&) {});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string error;
  std::optional<ReplayFile> file = DecodeReplay({data, size}, error);
  if (!file) {
    fuzz::Check(!error.empty(), "a refused replay file without a reason");
    return 0;
  }
  fuzz::Check(DecodeReplay(EncodeReplay(*file), error).has_value(),
              "a decoded replay file does not decode once encoded again: " + error);

  const fuzz::fs::path root = fuzz::FreshDir("replay");
  fuzz::fs::create_directories(root / "disk0");
  fuzz::WriteFile(root / "disk0" / "HELLO.TXT", "hello");
  fuzz::WriteFile(root / "line.txt", "a serial transfer");
  fuzz::fs::current_path(root);
  const auto before = fuzz::TreeDigest(root);
  EnterBaseState();
  Dos.DiskPath = (root / "disk0").string();
  if (StartPlayback(file->Run).Ok) PlayRecording(Ticks);
  EndPlayback();
  ResetProgramState();
  fuzz::Check(fuzz::TreeDigest(root) == before, "playing a recording touched a host file");
  return 0;
}
