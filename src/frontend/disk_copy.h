// Copying a host file into the floppy drive's disk directory, as a file
// dropped on the main window is: under its own name, which has to stay
// inside that directory, and never over an existing file unless asked to.
#pragma once
#include <filesystem>
#include <string>

enum class DiskCopyResult { Copied, Exists, BadName, Failed };

struct DiskCopy {
  DiskCopyResult Result = DiskCopyResult::Failed;
  std::filesystem::path Target;  // the file in the disk directory
  std::string Error;             // for BadName and Failed
};

// The file's place in the disk directory: its own name, or empty when that
// name would not be a plain entry of the directory.
std::filesystem::path DiskTargetOf(const std::filesystem::path& source, const std::filesystem::path& diskDir);

// Copies source into diskDir. An existing target is replaced only with
// overwrite set; the copy is written beside it first, so a failure leaves
// any old file as it was.
DiskCopy CopyIntoDisk(const std::filesystem::path& source, const std::filesystem::path& diskDir, bool overwrite);
