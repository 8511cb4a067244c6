#include "frontend/paste.h"

#include <algorithm>


namespace {

bool PressesAMachineKey(const HostKey& key) { return MachineKeyBoundTo(HostBindings, key) != NoKey; }

// The first byte of each UTF-8 sequence starts a character.
bool StartsACharacter(unsigned char byte) { return (byte & 0xC0) != 0x80; }

}  // namespace

int PasteTyper::Start(std::string_view text, PastePace pace) {
  Cancel();
  keys_.clear();
  next_ = 0;
  skipped_ = 0;
  pace_ = {std::clamp(pace.HoldTicks, 1, MaxPasteTicks), std::clamp(pace.ReleaseTicks, 1, MaxPasteTicks)};
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = text[i];
    HostKey key = HostKey::Character(char(c));
    if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      key = HostKey::Key(HostKeyId::Enter);
    } else if (c >= 0x80) {
      key = {};
    }
    if (PressesAMachineKey(key))
      keys_.push_back(key);
    else if (StartsACharacter(c))
      ++skipped_;
  }
  PressNext();
  return skipped_;
}

void PasteTyper::Cancel() {
  if (holding_) HostKeyUp();
  holding_ = false;
  next_ = keys_.size();
}

void PasteTyper::PressNext() {
  if (next_ >= keys_.size()) return;
  const HostKey& key = keys_[next_++];
  // Typed as the host keyboard would; a binding changed since the start
  // may have made it press nothing, and a paste never gives a command.
  if (key.Char)
    HostKeyPress(key.Char);
  else
    HostKeyDown(key.Named);
  holding_ = true;
  ticksLeft_ = pace_.HoldTicks;
}

void PasteTyper::Tick() {
  if (!Typing()) return;
  if (--ticksLeft_ > 0) return;
  if (holding_) {
    HostKeyUp();
    holding_ = false;
    ticksLeft_ = pace_.ReleaseTicks;
  } else {
    PressNext();
  }
}
