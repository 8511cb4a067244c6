// Disk file store (placeholder until the drive lands).
#pragma once
#include <string>

struct DosState {
  std::string DiskPath;  // full path of the disk directory
};

extern DosState Dos;
