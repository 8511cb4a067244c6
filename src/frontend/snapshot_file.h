// Snapshot files: a machine snapshot with the hashes of the ROM images it
// ran with and a metadata section, in CBOR.
//
// A file is the magic "DRVSTATE" followed by one CBOR map: "Version" (the
// format version), "Machine" (a map of sections, one per subsystem, each a
// map of named fields; RAM and the long byte fields deflated), "Roms"
// (image name to SHA-256) and "Metadata". The machine part is
// deterministic: the same machine gives the same bytes. The version goes
// up whenever a field is added or its encoding or meaning changes; a file
// of an older version loads, its missing fields taking their program-start
// values, and one of a newer version is refused.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/snapshot.h"

// 1: the first format. 2: byte fields of 1 KiB or more deflated. 3: no
// lcd.LcdFrame, which is drawn afresh on restore (older files' is ignored).
inline constexpr int SnapshotFormatVersion = 3;
inline constexpr const char* SnapshotMagic = "DRVSTATE";
inline constexpr const char* SnapshotExtension = ".dstate";

// What a snapshot says about itself; comparisons of snapshots ignore it.
struct SnapshotMetadata {
  std::string TakenAt;             // host time, UTC, as 2026-12-25T08:00:00Z
  int64_t Ticks = 0;               // run-timer ticks since the machine started
  std::vector<uint8_t> Thumbnail;  // the LCD as a 384 x 64 PNG
  std::string Label;               // free text
  // Other subsystems' data, each under a key of its own (the debugger's
  // breakpoints, say): an object, stored as it is.
  nlohmann::json Extra = nlohmann::json::object();
  bool operator==(const SnapshotMetadata&) const = default;
};

struct SnapshotFile {
  int Version = SnapshotFormatVersion;
  MachineSnapshot Machine;
  std::map<std::string, std::string> RomHashes;  // image name to SHA-256, lower-case hex
  SnapshotMetadata Metadata;
};

// The ROM images in memory by name, each with the SHA-256 of the bytes its
// regions hold, in the memory map's order (debugger patches included).
std::map<std::string, std::string> LoadedRomHashes();

// The running machine with its ROM hashes and metadata, taken now. Fails
// when it holds a host file that a file cannot name: a serial transfer
// outside the current directory.
std::optional<SnapshotFile> TakeSnapshot(const std::string& label, std::string& error);

// Throws std::runtime_error when the machine holds an action that has no
// name (a fault of this program) or compression fails.
std::vector<uint8_t> EncodeSnapshot(const SnapshotFile& file);
// Checks every field; on an error returns nothing and says why.
std::optional<SnapshotFile> DecodeSnapshot(std::span<const uint8_t> bytes, std::string& error);

// Names of the images whose hash differs between the file and the machine,
// including images only one of them has.
std::vector<std::string> DifferingRoms(const SnapshotFile& file);

struct StateFileResult {
  bool Ok = true;
  std::string Error;                       // the whole message, naming the file
  std::vector<std::string> DifferingRoms;  // set when that alone refused the load
};

// Writes the running machine to path through a temporary file.
StateFileResult SaveStateFile(const std::filesystem::path& path, const std::string& label = "",
                              const nlohmann::json& extra = nlohmann::json::object());

// Reads and checks a snapshot file without touching the machine.
std::optional<SnapshotFile> ReadStateFile(const std::filesystem::path& path, std::string& error);

enum class RomCheck { Refuse, Force };
// Restores the machine from path. Everything is checked first: on any
// error the machine is left exactly as it was. With loaded, the file's
// contents (its metadata, say) are handed back.
StateFileResult LoadStateFile(const std::filesystem::path& path, RomCheck roms = RomCheck::Refuse,
                              SnapshotFile* loaded = nullptr);

// LoadStateFile for a front end where no debugger holds the machine: a
// state taken while one held it (BreakFlag set) runs on once loaded, where
// it would otherwise stand still with nothing to release it.
StateFileResult LoadStateFileToRun(const std::filesystem::path& path, RomCheck roms = RomCheck::Refuse);

// The machine parts of two snapshots compared field by field: a line per
// differing field, "name: first | second", memory and other byte fields as
// ranges of addresses or indexes. Empty when they are equal.
std::vector<std::string> DiffSnapshots(const MachineSnapshot& a, const MachineSnapshot& b);
