// dravik-cli state: looks into snapshot files and compares them.
#include <cstdio>
#include <iostream>
#include <string>

#include "cli/command.h"
#include "frontend/snapshot_file.h"

namespace {

// The statuses follow the diff tool: 1 is an answer, 2 means there was none.
constexpr int ExitDiffer = 1;
constexpr int ExitError = 2;

int Info(const std::string& path) {
  std::string error;
  std::optional<SnapshotFile> file = ReadStateFile(path, error);
  if (!file) {
    std::cerr << "error: " << error << '\n';
    return ExitError;
  }
  const SnapshotMetadata& m = file->Metadata;
  std::printf("format version: %d\n", file->Version);
  std::printf("label: %s\n", m.Label.c_str());
  std::printf("taken: %s\n", m.TakenAt.c_str());
  // Ticks times the interval in milliseconds, divided by 1000: with ticks of 10 ms, 250 ticks
  // print as 2.50 s. The conversion to double comes first and keeps the fraction.
  std::printf("emulated time: %.2f s (%lld ticks)\n", double(m.Ticks) * RunTimerInterval / 1000, static_cast<long long>(m.Ticks));
  std::printf("thumbnail: %zu bytes of PNG\n", m.Thumbnail.size());
  std::printf("extra: %s\n", m.Extra.dump().c_str());
  for (const auto& [name, hash] : file->RomHashes) std::printf("rom %s: sha256 %s\n", name.c_str(), hash.c_str());
  return 0;
}

// The second file is read only if the first was, so the error text belongs to the file that
// failed, and an empty b covers both cases. Only the Machine parts are compared: files with
// different labels or thumbnails can still count as equal.
int Diff(const std::string& first, const std::string& second) {
  std::string error;
  std::optional<SnapshotFile> a = ReadStateFile(first, error);
  std::optional<SnapshotFile> b = a ? ReadStateFile(second, error) : std::nullopt;
  if (!b) {
    std::cerr << "error: " << error << '\n';
    return ExitError;
  }
  std::vector<std::string> lines = DiffSnapshots(a->Machine, b->Machine);
  for (const std::string& line : lines) std::cout << line << '\n';
  return lines.empty() ? 0 : ExitDiffer;
}

void SetupState(CLI::App& app) {
  auto* cmd = app.add_subcommand("state", "Look into machine snapshots and compare them.");
  // Plain "state" without info or diff is a usage error.
  cmd->require_subcommand(1);
  cmd->footer("Exit status: 0 on success; 1 when diff finds that the machines differ; 2 when a file cannot be "
              "read or is not a valid snapshot, and for a wrong option or value.");
  // Static because the options write to these, and the callbacks read them, after this function
  // has returned.
  static std::string infoFile, first, second;
  auto* info = cmd->add_subcommand("info", "Print a snapshot's format version, metadata and ROM hashes.");
  info->footer("Exit status: 0 on success; 2 when the file cannot be read or is not a valid snapshot, and for a "
               "wrong option or value.");
  info->add_option("FILE", infoFile, "the snapshot")->required();
  info->callback([] { SetExitCode(Info(infoFile)); });
  auto* diff = cmd->add_subcommand(
      "diff",
      "Compare the machines of two snapshots field by field; print each field that differs with both "
      "values, memory as address ranges.");
  diff->footer("Exit status: 0 when the machines are equal; 1 when they differ; 2 when a file cannot be read or "
               "is not a valid snapshot, and for a wrong option or value.");
  diff->add_option("A", first, "the first snapshot")->required();
  diff->add_option("B", second, "the second snapshot")->required();
  diff->callback([] { SetExitCode(Diff(first, second)); });
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupState);
