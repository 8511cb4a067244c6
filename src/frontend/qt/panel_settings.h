// The main window's own settings, kept between runs with QSettings in the
// user's configuration directory (never in the machine directory, whose
// files belong to the machine).
#pragma once
#include <QSettings>
#include <QString>

#include "frontend/history.h"
#include "frontend/pacing.h"
#include "frontend/paste.h"
#include "peripherals/key_map.h"

// Zoom choices: a whole factor 1..MaxZoom, or FitZoom for the largest whole
// factor that fits the screen.
inline constexpr int FitZoom = 0;
inline constexpr int MaxZoom = 4;

// The history kept for rewind and stepping back: on or off, its memory
// bound in MiB and the emulated seconds between two of its snapshots.
struct HistoryChoice {
  bool On = true;
  int MemoryMiB = 64;
  double IntervalSeconds = 0.5;
  bool operator==(const HistoryChoice&) const = default;
};

namespace PanelSettings {

// The application's settings store ("Corvane/Dravik" in the user's
// configuration directory).
QSettings Store();

int Zoom();  // a choice as above; 1 when unset or out of range
void SetZoom(int choice);
bool AlwaysOnTop();
void SetAlwaysOnTop(bool on);
// Ticks each pasted key is held and left up; the defaults where unset.
PastePace PasteTicks();
void SetPasteTicks(const PastePace& pace);

// The speed the machine starts at; 1 x when unset or unknown.
Speed StartSpeed();
void SetStartSpeed(Speed mode);

// The history's choice; the default for what is unset or out of range.
HistoryChoice History();
void SetHistory(const HistoryChoice& choice);

// The key mapping; the default where none is kept. A kept mapping that
// cannot be read gives the default and a warning on standard error.
KeyBindings HostKeyBindings();
void SetHostKeyBindings(const KeyBindings& bindings);

}  // namespace PanelSettings
