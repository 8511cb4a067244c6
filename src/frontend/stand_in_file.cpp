/*
 * Backs a stdio stream with no file: reads meet end of file, writes are dropped, and only a byte
 * position moves.
 */
#include "frontend/stand_in_file.h"

#include <sys/types.h>

#include <cstdio>

namespace {

struct Position {
  int64_t Offset = 0;
};

ssize_t ReadNothing(void*, char*, size_t) { return 0; }

ssize_t SwallowWrite(void* cookie, const char*, size_t size) {
  static_cast<Position*>(cookie)->Offset += int64_t(size);
  return ssize_t(size);
}

// The end of a stand-in is unknown: SEEK_END measures from its position.
int MovePosition(void* cookie, off64_t* offset, int whence) {
  auto* p = static_cast<Position*>(cookie);
  int64_t from = whence == SEEK_SET ? 0 : p->Offset;
  // From Offset 100, SEEK_END with -20 gives 80; with -101 it fails and the position stays.
  if (from + *offset < 0) return -1;
  p->Offset = from + *offset;
  *offset = p->Offset;
  return 0;
}

int Forget(void* cookie) {
  delete static_cast<Position*>(cookie);
  return 0;
}

const cookie_io_functions_t StandInFunctions = {ReadNothing, SwallowWrite, MovePosition, Forget};

}  // namespace

std::FILE* OpenStandInFile(int64_t position) {
  auto* cookie = new Position{position};
  std::FILE* file = fopencookie(cookie, "r+", StandInFunctions);
  if (!file) {
    // With no stream there is no fclose to run Forget, so the cookie is freed here.
    delete cookie;
    return nullptr;
  }
  // Unbuffered, so each write moves Offset at once.
  std::setvbuf(file, nullptr, _IONBF, 0);
  return file;
}
