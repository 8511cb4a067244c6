// Text typed into the machine through the host-key path, one key at a time
// at a pace the machine can follow: each key is held for a number of run
// ticks and then left up for a number of ticks before the next. Line ends
// (CR LF, CR or LF) are the Enter key; characters that no host key binding
// presses a machine key for are skipped and counted.
#pragma once
#include <cstddef>
#include <string_view>
#include <vector>

#include "peripherals/key_map.h"

struct PastePace {
  int HoldTicks = 3;     // a key is down for this many run ticks
  int ReleaseTicks = 3;  // and up for this many before the next
};
inline constexpr int MaxPasteTicks = 100;

class PasteTyper {
 public:
  // Starts typing the UTF-8 text with the bindings in use, dropping any
  // paste still going on; the first key goes down at once. Ticks outside
  // 1..MaxPasteTicks are brought into it. Returns the characters skipped.
  int Start(std::string_view text, PastePace pace);
  // Lets go of a held key and drops the rest.
  void Cancel();
  // After each run tick in which the machine ran (not those while the
  // debugger holds it or before it resumes): holds, releases or presses the
  // next key.
  void Tick();

  bool Typing() const { return holding_ || next_ < keys_.size(); }
  std::size_t KeysLeft() const { return keys_.size() - next_ + (holding_ ? 1 : 0); }
  int Skipped() const { return skipped_; }

 private:
  void PressNext();

  std::vector<HostKey> keys_;
  std::size_t next_ = 0;
  bool holding_ = false;
  int ticksLeft_ = 0;
  PastePace pace_;
  int skipped_ = 0;
};
