// A file handle that reaches no host file: it only keeps a position. While
// the history plays the machine back, the drive's slots and the serial
// transfer hold these in place of their host files, so that the machine's
// view of its files (open, at which position) is exact while every read is
// served from the journal and nothing reaches the host.
#pragma once
#include <cstdint>
#include <cstdio>

// An unbuffered handle at the position; reads give end of file, writes
// are swallowed. Null when the stream cannot be made.
std::FILE* OpenStandInFile(int64_t position);
