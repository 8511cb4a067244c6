// Replay files: a recorded run, the machine at its start and the journal of
// every outside input after it, so that the run can be played again
// elsewhere exactly (a reproduction to attach to a bug report).
//
// A file is the magic "DRVREPLY" followed by one CBOR map: "Version", "Start"
// (a snapshot file's bytes, with the ROM hashes it ran with), "Events",
// "Disk" and "Serial" (arrays of the journal's entries, each a map of named
// fields). A file of a newer version is refused.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "frontend/history.h"
#include "frontend/snapshot_file.h"

inline constexpr int ReplayFormatVersion = 1;
inline constexpr const char* ReplayMagic = "DRVREPLY";

struct ReplayFile {
  SnapshotFile Start;  // its machine is the recording's first snapshot
  Recording Run;
};

std::vector<uint8_t> EncodeReplay(const ReplayFile& file);
// Checks everything; on an error returns nothing and says why.
std::optional<ReplayFile> DecodeReplay(std::span<const uint8_t> bytes, std::string& error);

// The history's recording with the loaded ROM images' hashes, written
// through a temporary file. False with error set when it cannot be.
bool SaveReplayFile(const std::filesystem::path& path, std::string& error);
std::optional<ReplayFile> ReadReplayFile(const std::filesystem::path& path, std::string& error);
