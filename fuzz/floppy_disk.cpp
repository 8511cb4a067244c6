// The floppy drive, driven through its registers by any sequence of
// accesses, against a real disk directory: nothing outside the directory
// may change, whatever names and commands the machine sends.
//
// The disk directory lies two levels down in a tree of its own, beside a
// file and a directory that it must not reach, and holds a few files, a
// subdirectory and a link to the file outside. Input: accesses of two bytes,
// the first naming the register (bits 0-1: control, discard, data,
// status/command) and whether it is read (bit 7), the second the byte a
// write writes.
#include <string>

#include "frontend/machine.h"
#include "fuzz_support.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace {

constexpr int32_t FirstDriveRegister = 0x3FFFC;

// Runs the after-instruction actions as CpuStep does, those that they
// append included.
void RunQueue() {
  for (int i = 0; i < Cycle.Queue.Count(); ++i) Cycle.Queue[i]();
  Cycle.Queue.Clear();
}

void Access(uint8_t what, uint8_t value) {
  const int32_t address = FirstDriveRegister + (what & 3);
  Cycle.Queue.Clear();
  if (what & 0x80) (void)*ReadPointer(address);
  else *WritePointer(address) = value;
  RunQueue();
}

// The tree: root/outside.txt, root/keep/, root/a/b/disk0 with its files.
fuzz::fs::path MakeTree() {
  const fuzz::fs::path root = fuzz::FreshDir("floppy");
  fuzz::WriteFile(root / "outside.txt", "not the machine's");
  fuzz::fs::create_directories(root / "keep");
  fuzz::WriteFile(root / "keep" / "KEEP.TXT", "kept");
  const fuzz::fs::path disk = root / "a" / "b" / "disk0";
  fuzz::fs::create_directories(disk / "SUB");
  fuzz::WriteFile(disk / "README.TXT", "hello from the disk\r\n");
  fuzz::WriteFile(disk / "notes.text", "a longer host name");
  fuzz::WriteFile(disk / "PROG.BAS", std::string(16, '\xFF') + "10 PRINT\r\n");
  fuzz::fs::create_symlink("../../../outside.txt", disk / "LINK.TXT");
  return root;
}

// The tree without the disk directory's contents.
std::map<std::string, std::string> OutsideDigest(const fuzz::fs::path& root) {
  std::map<std::string, std::string> digest = fuzz::TreeDigest(root);
  std::erase_if(digest, [](const auto& entry) { return entry.first.starts_with("a/b/disk0/"); });
  return digest;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterBaseState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::fs::path root = MakeTree();
  const auto before = OutsideDigest(root);
  EnterBaseState();
  Dos.DiskPath = (root / "a" / "b" / "disk0").string();
  fuzz::InputReader in(data, size);
  while (in.Left() > 0) {
    const uint8_t what = in.Byte();
    Access(what, in.Byte());
  }
  FddClose();
  const auto after = OutsideDigest(root);
  for (const auto& [name, entry] : after) {
    auto it = before.find(name);
    fuzz::Check(it != before.end() && it->second == entry, "the drive changed " + name + " outside its directory");
  }
  fuzz::Check(after.size() == before.size(), "the drive removed something outside its directory");
  return 0;
}
