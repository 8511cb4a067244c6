// dravik-cli disasm: disassembles memory as the debugger's disassembly view
// does, from the image files in the current directory or from a raw file.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/number_option.h"
#include "cli/vector_io.h"
#include "debugger/dis.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "peripherals/host_file.h"
#include "processor/bus.h"

namespace {

constexpr int DefaultImageCount = 32;
// Must stay a power of two, because SegmentSize - 1 serves as the mask for offsets within a
// segment.
constexpr int32_t SegmentSize = 0x10000;

// The numbers stay text until RunDisasm passes them to CliNumber, which accepts hexadecimal forms
// and checks the range. An empty From or Count means the option was not given, and an empty Raw
// selects the image files.
struct DisasmOptions {
  std::string Raw;
  std::string Base = "0";
  bool Wide = false;
  std::string From;
  std::string Count;
};

// Lives at file scope because the parser writes through references to these fields after
// SetupDisasm has returned.
DisasmOptions options;

// Why an image file gave fewer bytes than its region holds.
std::string ImageProblem(const char* name) {
  // Opens the file again just to word the note. If it opens now, the load is taken to have failed
  // for want of bytes, hence "is short".
  OpenedFile file = OpenForReading(name);
  switch (file.Result) {
    case HostOpen::Opened: ::close(file.Fd); return "is short";
    case HostOpen::Missing: return "is missing";
    case HostOpen::NotRegular: return std::filesystem::is_directory(name) ? "is a directory" : "is not a regular file";
    case HostOpen::Failed: break;
  }
  return "cannot be read (" + file.Error + ")";
}

// The memory map's regions loaded from their image files, as at start-up.
void LoadImages() {
  // Regions that follow each other in the map and share one file give a single note.
  std::string reported;
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    if (*m.FileName == '\0') continue;
    // The load comes first in the condition, so optional images are loaded too; Required decides
    // only whether a failure is mentioned.
    if (!LoadImage(m.FileName, m.Host, RegionHostSize(r), m.FileOffset) && m.Required && reported != m.FileName) {
      std::cerr << "note: " << m.FileName << " " << ImageProblem(m.FileName) << "; the bytes not read are 0xFF\n";
      reported = m.FileName;
    }
  }
}

// The raw file's bytes, at most limit of them; an error message otherwise.
std::optional<std::vector<uint8_t>> ReadRawFile(uint64_t limit, std::string& error) {
  std::error_code ec;
  // Checking the size before reading lets the message give both numbers. If the size cannot be
  // had, the read below is still tried and supplies the reason.
  const uint64_t size = std::filesystem::file_size(options.Raw, ec);  // ReadWholeFile says why it fails
  if (!ec && size > limit) {
    error = options.Raw + ": " + std::to_string(size) + " bytes do not fit in the 64 KiB segment of --base (" +
            std::to_string(limit) + " bytes fit from there)";
    return std::nullopt;
  }
  std::string why;
  std::optional<std::vector<uint8_t>> data = ReadWholeFile(options.Raw, limit, why);
  if (!data) error = options.Raw + ": cannot read the file: " + why;
  return data;
}

// Replaces the memory map by one region holding the raw file at base.
bool MapRawFile(int32_t base, bool wide, std::string& error) {
  // The room left in base's segment, in bytes. For base 0x1F000 that is 0x10000 - 0xF000 = 0x1000
  // addresses: 4096 bytes, or 8192 when wide.
  const uint64_t limit = uint64_t(SegmentSize - base % SegmentSize) << (wide ? 1 : 0);
  std::optional<std::vector<uint8_t>> data = ReadRawFile(limit, error);
  if (!data) return false;
  if (data->empty()) {
    error = options.Raw + ": the file is empty";
    return false;
  }
  // Completes a last half cell with 0xFF as its high byte, so 5 bytes become 3 cells. The wide
  // limit is even, so the extra byte still fits.
  if (wide && data->size() % 2) data->push_back(0xFF);
  const int32_t addresses = int32_t(data->size() >> (wide ? 1 : 0));
  // Nothing has changed up to here, so a file that is refused leaves the old map in place. The
  // regions are freed before the next line overwrites their Host pointers with null.
  FreeRegions();
  for (MemoryRegion& m : Bus.MemoryMap) m = {nullptr, 0, 0, 0, 0, false, false, ""};
  // The end is exclusive, and a shift of 1 marks two bytes per address. Host is null until
  // AllocateRegions has run, so the copy has to come last.
  Bus.MemoryMap[0] = {nullptr, base, base + addresses, 0, wide ? 1 : 0, false, false, ""};
  ConnectDevices();
  AllocateRegions();
  std::copy(data->begin(), data->end(), Bus.MemoryMap[0].Host);
  return true;
}

// The instruction's bytes as they stand in memory (cells in the wide region).
std::string CodeBytes(int32_t address, int32_t next) {
  // An address outside the map has no region; it counts as byte-wide and is shown as "--".
  int r = RegionOf(address);
  int shift = r >= 0 ? Bus.MemoryMap[r].Shift : 0;
  // The mask gives the right length when the instruction wraps within its segment: from 0x1FFFF to
  // 0x10001 it is 2, and the loop visits 0x1FFFF and then 0x10000.
  int32_t units = (next - address) & (SegmentSize - 1);
  std::string out;
  char buffer[8];
  for (int32_t k = 0; k < units; ++k) {
    int32_t a = (address & ~(SegmentSize - 1)) | ((address + k) & (SegmentSize - 1));
    // Runs once for a byte-wide region and twice for a wide one, low byte first.
    for (int b = 0; b <= shift; ++b) {
      if (RegionOf(a) >= 0)
        std::snprintf(buffer, sizeof buffer, "%02X", unsigned((PeekHost(a) >> (8 * b)) & 0xFF));
      else
        std::snprintf(buffer, sizeof buffer, "--");
      if (!out.empty()) out += ' ';
      out += buffer;
    }
  }
  return out;
}

int RunDisasm() {
  const bool raw = !options.Raw.empty();
  const int32_t base = int32_t(CliNumber("--base", options.Base, 0, AddressSpaceEnd - 1));
  const std::optional<int32_t> from =
      options.From.empty() ? std::nullopt
                           : std::optional<int32_t>(int32_t(CliNumber("--from", options.From, 0, AddressSpaceEnd - 1)));
  // With --raw the default sets no real limit; the address checks in the loop end the listing
  // instead.
  const int64_t count = options.Count.empty() ? (raw ? INT64_MAX : DefaultImageCount)
                                              : CliNumber("--count", options.Count, 0, AddressSpaceEnd);
  // The base state comes before either way of filling memory, since MapRawFile replaces the map
  // and LoadImages fills the regions found in it.
  EnterBaseState();
  if (raw) {
    std::string error;
    if (!MapRawFile(base, options.Wide, error)) {
      std::cerr << "error: " << error << "\n";
      return 2;
    }
  } else {
    LoadImages();
  }
  int32_t address = from.value_or(raw ? base : 0);
  // Meaningful only with --raw, when region 0 is the one MapRawFile made.
  const int32_t rawEnd = Bus.MemoryMap[0].End;
  // Only an explicit --from can fail here, since base itself lies inside a file that is not empty.
  // The exception leaves through the parser's callback, so main reports it as a usage error.
  if (raw && (address < base || address >= rawEnd))
    throw CLI::ValidationError("--from", "lies outside the raw file's addresses");
  for (int64_t i = 0; i < count && address < AddressSpaceEnd; ++i) {
    // Tests where an instruction starts, not where it ends: one that begins at the last address is
    // still listed, with "--" for bytes past the end.
    if (raw && (address < base || address >= rawEnd)) break;
    Disassembly d = Disassemble(address);
    char head[24];
    std::snprintf(head, sizeof head, "%05X: ", unsigned(address));
    std::string line = head;
    std::string bytes = CodeBytes(address, d.Next);
    // Eleven columns hold four bytes ("XX XX XX XX"); a longer list moves the mnemonic to the
    // right.
    line += bytes + std::string(bytes.size() < 11 ? 11 - bytes.size() : 0, ' ') + "  " + d.Mnemonic;
    if (!d.Operands.empty()) line += std::string(d.Mnemonic.size() < 6 ? 6 - d.Mnemonic.size() : 0, ' ') + d.Operands;
    std::cout << line << "\n";
    if (d.Next <= address) break;  // wrapped at the end of the segment
    address = d.Next;
  }
  return 0;
}

void SetupDisasm(CLI::App& app) {
  auto* cmd = app.add_subcommand("disasm", "Disassemble memory as the debugger does, from the image files or a raw file");
  cmd->footer(
      "One line per instruction: \"ADDR: BYTES  mnemonic "
      "operands\" (ADDR the 18-bit physical address; BYTES as they stand in memory, two per address "
      "in the 16-bit-wide region).\n"
      "Without --raw, memory is built from \"rom0.bin\", \"rom1.bin\" and \"ram0.bin\" in the current "
      "directory, as the emulator loads them (missing bytes read as 0xFF).\n"
      "With --raw FILE the file alone is memory, placed at --base, byte-wide or, with --wide, "
      "as 16-bit cells (two bytes per address, low byte first); --base and --wide need --raw. The file "
      "must hold at least one byte and fit in the 64 KiB segment --base lies in: at most 65536 "
      "addresses from --base to the segment's end (131072 bytes with --wide).\n"
      "Exit status: 0 on success; 2 when the raw file cannot be read or does not fit, and for a wrong "
      "option or value.");
  auto* raw = cmd->add_option("--raw", options.Raw, "raw binary file to disassemble instead of the image files");
  cmd->add_option("--base", options.Base, "--raw: physical address of the file's first byte or cell (default 0)")
      ->needs(raw);
  cmd->add_flag("--wide", options.Wide, "--raw: the file holds 16-bit cells, as \"rom0.bin\" does")->needs(raw);
  cmd->add_option("--from", options.From, "first address, 0 to 0x3FFFF (default: --base, or 0 for the image files)");
  cmd->add_option("--count", options.Count,
                  "number of instructions, 0 to 262144 (default: to the end of --raw, or 32 for the image files)");
  // Runs inside app.parse, so errors thrown by CliNumber reach main's handler and give status 2.
  cmd->callback([] { SetExitCode(RunDisasm()); });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupDisasm);
