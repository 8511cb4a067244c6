/*
 * Keeps the window's preferences in one INI store, opened anew by each function, with nothing
 * cached in between. Numbers are checked when read, and one that cannot be parsed or lies out of
 * range gives way to its default. The setters write what they are given without a check, so the
 * limits take effect at the next read.
 */
#include "frontend/qt/panel_settings.h"

#include <QtDebug>
#include <string>

namespace {

// These keys are the names in the user's file: after renaming one, the value kept under the old
// name is no longer found and the default applies.
constexpr const char* ZoomKey = "window/zoom";
constexpr const char* AlwaysOnTopKey = "window/alwaysOnTop";
constexpr const char* PasteHoldKey = "paste/holdTicks";
constexpr const char* PasteReleaseKey = "paste/releaseTicks";
constexpr const char* KeyMappingKey = "keys/mapping";
constexpr const char* StartSpeedKey = "run/speed";
constexpr const char* HistoryOnKey = "history/on";
constexpr const char* HistoryMemoryKey = "history/memoryMiB";
constexpr const char* HistoryIntervalKey = "history/intervalSeconds";

// A value outside 1..MaxPasteTicks is replaced, not clamped: a kept 0 gives the fallback, not 1.
int TicksValue(const char* key, int fallback) {
  bool ok = false;
  int ticks = PanelSettings::Store().value(key, fallback).toInt(&ok);
  return ok && ticks >= 1 && ticks <= MaxPasteTicks ? ticks : fallback;
}

// A kept number within [low, high]; the fallback otherwise.
double NumberValue(const char* key, double low, double high, double fallback) {
  bool ok = false;
  double value = PanelSettings::Store().value(key, fallback).toDouble(&ok);
  // A NaN fails both comparisons and so gives the fallback too.
  return ok && value >= low && value <= high ? value : fallback;
}

}  // namespace

namespace PanelSettings {

// QSettings cannot be copied; the object is built directly in the caller's place. Its destructor
// writes out pending changes.
QSettings Store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Dravik"); }

int Zoom() {
  bool ok = false;
  int choice = Store().value(ZoomKey, 1).toInt(&ok);
  // FitZoom is the lower bound, so 0 to 4 pass, while -1 or 5 gives 1.
  return ok && choice >= FitZoom && choice <= MaxZoom ? choice : 1;
}

void SetZoom(int choice) { Store().setValue(ZoomKey, choice); }

bool AlwaysOnTop() { return Store().value(AlwaysOnTopKey, false).toBool(); }

void SetAlwaysOnTop(bool on) { Store().setValue(AlwaysOnTopKey, on); }

PastePace PasteTicks() {
  PastePace defaults;
  // Each value falls back on its own: a bad hold time leaves a good release time in use.
  return {TicksValue(PasteHoldKey, defaults.HoldTicks), TicksValue(PasteReleaseKey, defaults.ReleaseTicks)};
}

void SetPasteTicks(const PastePace& pace) {
  QSettings store = Store();
  store.setValue(PasteHoldKey, pace.HoldTicks);
  store.setValue(PasteReleaseKey, pace.ReleaseTicks);
}

}  // namespace PanelSettings

KeyBindings PanelSettings::HostKeyBindings() {
  QSettings store = Store();
  // Tested first so that a user who never changed the mapping gets the defaults without a warning.
  if (!store.contains(KeyMappingKey)) return DefaultKeyBindings();
  std::string error;
  std::optional<KeyBindings> kept = ParseKeyBindings(store.value(KeyMappingKey).toString().toStdString(), error);
  if (kept) return *kept;
  qWarning().noquote() << "dravik: the kept key mapping is not used:" << QString::fromStdString(error);
  return DefaultKeyBindings();
}

void PanelSettings::SetHostKeyBindings(const KeyBindings& bindings) {
  Store().setValue(KeyMappingKey, QString::fromStdString(KeyBindingsText(bindings)));
}

Speed PanelSettings::StartSpeed() {
  return SpeedNamed(Store().value(StartSpeedKey).toString().toStdString()).value_or(Speed::Normal);
}

// Kept by name, so the file does not depend on the enum's numbers.
void PanelSettings::SetStartSpeed(Speed mode) { Store().setValue(StartSpeedKey, SpeedOf(mode).Name); }

// Each field falls back separately. The memory bound is read as a double and then truncated, so
// 64.7 becomes 64.
HistoryChoice PanelSettings::History() {
  const HistoryChoice defaults;
  return {Store().value(HistoryOnKey, defaults.On).toBool(),
          int(NumberValue(HistoryMemoryKey, MinHistoryMiB, MaxHistoryMiB, defaults.MemoryMiB)),
          NumberValue(HistoryIntervalKey, MinHistoryInterval, MaxHistoryInterval, defaults.IntervalSeconds)};
}

void PanelSettings::SetHistory(const HistoryChoice& choice) {
  QSettings store = Store();
  store.setValue(HistoryOnKey, choice.On);
  store.setValue(HistoryMemoryKey, choice.MemoryMiB);
  store.setValue(HistoryIntervalKey, choice.IntervalSeconds);
}
