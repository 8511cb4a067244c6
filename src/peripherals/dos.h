// The disk file store: the floppy disk is a host directory.
//
// Converts between the machine's 11-byte names (8 characters and a
// 3-character extension, space padded) and host file names, builds
// directory listings in the drive's transfer buffer, reads file headers and
// does the drive's file work for its slots. Names and parameters come from
// FddBuffer; failures set FddError. A name from the machine never leads
// outside DiskPath: names with separators or NULs, ".", ".." and the empty
// name are refused, and symbolic links are never followed.
//
// A "W" open writes into a work file of ours in the disk directory, which
// takes the old file's place when the slot is closed: a failed save keeps
// the old file. Work names begin with a dot and never show in a listing.
//
// Host I/O failures that no error code covers throw HostIoError, carrying
// the file name and the system's reason; the drive reports them and leaves
// the step where it failed.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

inline constexpr int SlotFileCount = 16;  // slot 0 for whole-file loads and saves, 1-15 for the drive's slots
inline constexpr int MaxBlockLength = 256;
inline constexpr int NameLength = 11;     // 8 name characters, 3 extension characters
inline constexpr int BlockOffset = 5;     // block data in FddBuffer
inline constexpr int ListingStart = 28;   // first listing entry in FddBuffer
inline constexpr int ListingEntrySize = 20;
inline constexpr int ListingMaxEntries = 152;
inline constexpr int HeaderOffset = 12;   // scratch space for a file header
inline constexpr int HeaderSize = 16;
// The store's constant in the drive information reply.
inline constexpr uint16_t DiskInfoWord = 0x7FFF;

// A plain value rather than a std::exception: the drive catches it around
// each protocol step, possibly while the process has no file handles left.
struct HostIoError {
  std::string Message;
};

struct HostFileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using HostFilePtr = std::unique_ptr<std::FILE, HostFileCloser>;

// A slot's host file. Path is the file the handle reaches: the disk file,
// or the work file of a save in progress.
struct SlotFile {
  HostFilePtr File;
  std::filesystem::path Path;
  uint8_t Mode = 0;  // FddModeRead, FddModeWrite or FddModeAppend: how File was opened
};

struct DosState {
  std::string DiskPath;  // full path of the disk directory
  std::array<SlotFile, SlotFileCount> SlotFiles;
  int ListCursor = ListingStart;  // entry that the next entry request replies
  int ListEnd = ListingStart;     // just past the last listing entry
};

extern DosState Dos;

// Whether a name stands for one entry of the disk directory itself: not
// empty, ".", ".." nor holding a separator or a NUL.
bool IsSafeHostName(std::string_view name);
// Whether a file name of the disk directory is one of the store's work files.
bool IsDiskWorkName(std::string_view name);
// Makes the work file of a save that a snapshot's slot names again when it
// is gone (its save completed or was dropped since): a copy of the file it
// replaces as that file is now, as a file written in place would be. True
// when it made the file; false when it is there, is no work file of that
// slot, or cannot be made.
bool RemakeWorkFile(int slot, const std::string& name);
// The host file name of 11 name bytes: trailing spaces and control
// characters trimmed from name and extension, joined by "." when there is
// an extension. Letter case is kept.
std::string HostFileName(const uint8_t* name);
// Writes the listing name of a host file name at entry offset e and tells
// whether it matches the pattern at offsets 1-11 ("?" matches anything).
bool MatchListingName(const std::string& hostName, int e);
// Lists the regular files of DiskPath matching the pattern at 1-11 from
// offset 28 on; returns the number of entries.
int DiskListFiles();
// Sets the type byte of the entry at ListCursor and points the data phase at it.
void DiskEntryReply();
void DiskNextEntry();
void DiskPrevEntry();
void DiskRename();  // old name at 1-11, new name at 12-22
void DiskDelete();  // name at 1-11
// Opens the file named at 1-11 for a slot in mode "R", "W" or "A"; returns
// its size, or 0 while an error is pending (when mode "W" opens nothing).
int64_t DiskOpen(int slot, uint8_t mode);
// Moves the slot's file to a byte position.
void DiskSeek(int slot, uint32_t position);
// Block transfers between the slot's file and FddBuffer at offset 5.
void DiskReadBlock(int slot, int n);
void DiskWriteBlock(int slot, int n);
// Closes the slot's file; a save in a work file takes the old file's place.
void DiskClose(int slot);
// Lets go of the slot's file without completing it. A save in progress
// there is dropped and the old file stays, or with keepSave its work file
// stays for a snapshot to take up again.
void DiskRelease(int slot, bool keepSave = false);
