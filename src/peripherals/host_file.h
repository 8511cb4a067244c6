// Host files that hold the machine's data: images, the register image,
// the configuration, snapshots, recordings and the tools' outputs.
//
// Reading never waits: a pipe or device in place of a file is seen for
// what it is and refused, like a file that cannot be read. Writing goes
// to a temporary file of ours beside the target (".NAME.dravik-save-XXXXXX"),
// flushed to disk and renamed over the target, so that a failed or killed
// save leaves the old file whole. Several files that belong together are
// all written first and then renamed back to back.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// How opening a file for reading went.
enum class HostOpen { Opened, Missing, NotRegular, Failed };

struct OpenedFile {
  int Fd = -1;  // the caller's to close when Result is Opened
  HostOpen Result = HostOpen::Failed;
  std::string Error;  // why it is not Opened, for messages
};

// Opens a regular file (also through a symbolic link) for reading. A
// missing file, or one below something that is not a directory, is
// Missing; a directory, pipe, device or socket is NotRegular.
OpenedFile OpenForReading(const std::filesystem::path& path);

// The whole of a regular file of at most limit bytes; on failure nullopt
// and error says why.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::filesystem::path& path, uint64_t limit,
                                                  std::string& error);

// The file a save of path replaces, or nullopt (errno set) when the save
// is refused. A missing name or a regular file is itself. A symbolic link
// that scripts/machine-dir.sh made (one to NAME in a build's data/ or
// firmware/ directory) is replaced by a regular file of its own, so the
// build's files are never written. Any other link is the user's: it is
// followed and the regular file it leads to is replaced, so the link stays
// and every name of it sees the new contents. Anything that is not a
// regular file, at the name or at the end of its link, is refused (errno
// EISDIR for a directory, EPERM for the rest).
std::optional<std::filesystem::path> ReplaceTarget(const std::filesystem::path& path);

// A complete new version of a file, written and flushed beside it but not
// yet in its place; destroying it uncommitted removes the temporary file.
class StagedFile {
 public:
  StagedFile(std::filesystem::path target, std::filesystem::path temporary, int fd);
  StagedFile(StagedFile&& other) noexcept;
  StagedFile& operator=(StagedFile&&) = delete;
  ~StagedFile();
  const std::filesystem::path& Target() const { return target_; }
  bool Placed() const { return placed_; }  // renamed over the target and flushed by CommitFiles

 private:
  friend bool CommitFiles(std::vector<StagedFile>& files);
  std::filesystem::path target_, temporary_;
  int fd_;  // held, with its lock, until the rename, so a clean-up never takes it for stale
  // The file being replaced, held until all renames are done: the file
  // system then frees its blocks after them, not inside a rename, which
  // keeps the renames of files that belong together microseconds apart.
  int replaced_;
  bool placed_ = false;
};

// Writes offset zero bytes, then count bytes of data, into a temporary
// file for ReplaceTarget(path). A write-protected target is refused as an
// in-place write would be. nullopt (errno set) on any failure, leaving
// nothing behind.
std::optional<StagedFile> StageFile(const std::filesystem::path& path, const uint8_t* data, int32_t count,
                                    int32_t offset);
// Renames the staged files over their targets, back to back, then flushes
// their directories. True when all are in place (Placed); the targets of
// the others keep their old contents.
bool CommitFiles(std::vector<StagedFile>& files);
// StageFile and CommitFiles of one file: the old file is replaced only once
// the new one is complete on disk; on a failure it stays as it was.
bool ReplaceFile(const std::filesystem::path& path, const uint8_t* data, int32_t count, int32_t offset);
bool ReplaceFile(const std::filesystem::path& path, const std::string& bytes);

// Whether name has the form of our temporary files exactly.
bool IsSaveTemporaryName(const std::string& name);
// Removes the temporary files that interrupted saves left in dir: regular
// files with names of our form that no running save holds. The number
// removed.
int RemoveStaleSaves(const std::filesystem::path& dir);
