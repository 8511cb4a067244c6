// The floppy drive, driven through its registers by any sequence of
// accesses, against a real disk directory: nothing outside the directory
// may change, whatever names and commands the machine sends.
//
// The disk directory lies two levels down in a tree of its own, beside a
// file and a directory that it must not reach, and holds a few files, a
// subdirectory and a link to the file outside. Input: operations, each an
// operation byte (its value modulo the count below) and its operands:
//   0 V      write V to the control register
//   1 V      write the command V
//   2 N ...  write the N bytes that follow to the data register
//   3 N      read the data register N times
//   4        read the status register
//   5 V      write V to the discarded register
#include <map>
#include <string>

#include "frontend/machine.h"
#include "fuzz_support.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "processor/bus.h"
#include "processor/cycle.h"

namespace {

constexpr int32_t ControlRegister = 0x3FFFC;
constexpr int32_t DiscardRegister = 0x3FFFD;
constexpr int32_t DataRegister = 0x3FFFE;
constexpr int32_t StatusRegister = 0x3FFFF;  // the command register when written
constexpr int OperationCount = 6;

// Runs the after-instruction actions as CpuStep does, those that they
// append included.
void RunQueue() {
  for (int i = 0; i < Cycle.Queue.Count(); ++i) Cycle.Queue[i]();
  Cycle.Queue.Clear();
}

// One instruction writing or reading one of the drive's registers.
void Write(int32_t address, uint8_t value) {
  Cycle.Queue.Clear();
  *WritePointer(address) = value;
  RunQueue();
}

void Read(int32_t address) {
  Cycle.Queue.Clear();
  (void)*ReadPointer(address);
  RunQueue();
}

void RunOperation(fuzz::InputReader& in) {
  switch (in.Byte() % OperationCount) {
    case 0: Write(ControlRegister, in.Byte()); break;
    case 1: Write(StatusRegister, in.Byte()); break;
    case 2:
      for (char c : in.Take(in.Byte())) Write(DataRegister, uint8_t(c));
      break;
    case 3:
      for (int n = in.Byte(); n > 0; --n) Read(DataRegister);
      break;
    case 4: Read(StatusRegister); break;
    case 5: Write(DiscardRegister, in.Byte()); break;
  }
}

// The tree: root/outside.txt, root/keep/, root/a/b/disk0 with its files.
struct Tree {
  fuzz::fs::path Root, Disk;
  std::map<std::string, std::string> Outside, DiskFiles;
};

void FillDisk(const fuzz::fs::path& disk) {
  std::error_code ec;
  fuzz::fs::remove_all(disk, ec);
  fuzz::fs::create_directories(disk / "SUB");
  fuzz::WriteFile(disk / "README.TXT", "hello from the disk\r\n");
  fuzz::WriteFile(disk / "notes.text", "a longer host name");
  fuzz::WriteFile(disk / "PROG.BAS", std::string(16, '\xFF') + "10 PRINT\r\n");
  fuzz::fs::create_symlink("../../../outside.txt", disk / "LINK.TXT");
}

// The tree without the disk directory's contents.
std::map<std::string, std::string> OutsideDigest(const fuzz::fs::path& root) {
  std::map<std::string, std::string> digest = fuzz::TreeDigest(root);
  std::erase_if(digest, [](const auto& entry) { return entry.first.starts_with("a/b/disk0/"); });
  return digest;
}

// Made once: the disk directory is filled afresh only after a run changed it.
Tree& TheTree() {
  static Tree tree = [] {
    Tree t;
    t.Root = fuzz::FreshDir("floppy");
    t.Disk = t.Root / "a" / "b" / "disk0";
    fuzz::WriteFile(t.Root / "outside.txt", "not the machine's");
    fuzz::fs::create_directories(t.Root / "keep");
    fuzz::WriteFile(t.Root / "keep" / "KEEP.TXT", "kept");
    FillDisk(t.Disk);
    t.Outside = OutsideDigest(t.Root);
    t.DiskFiles = fuzz::TreeDigest(t.Disk);
    return t;
  }();
  return tree;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterBaseState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Tree& tree = TheTree();
  EnterBaseState();
  Dos.DiskPath = tree.Disk.string();
  fuzz::InputReader in(data, size);
  while (in.Left() > 0) RunOperation(in);
  FddClose();
  const auto after = OutsideDigest(tree.Root);
  for (const auto& [name, entry] : after) {
    auto it = tree.Outside.find(name);
    fuzz::Check(it != tree.Outside.end() && it->second == entry, "the drive changed " + name + " outside its directory");
  }
  fuzz::Check(after.size() == tree.Outside.size(), "the drive removed something outside its directory");
  if (fuzz::TreeDigest(tree.Disk) != tree.DiskFiles) FillDisk(tree.Disk);
  return 0;
}
