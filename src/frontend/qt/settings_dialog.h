// The settings dialog: the speed, the zoom, the paste pace, always on top
// and the history, applied to the main window at once and kept between runs.
#pragma once
#include <QDialog>

#include "frontend/pacing.h"
#include "frontend/paste.h"
#include "frontend/qt/panel_settings.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QGroupBox;
class QSpinBox;
class TMainForm;

struct PanelChoices {
  Speed Pace = Speed::Normal;
  int Zoom = 1;  // 1..MaxZoom or FitZoom
  bool AlwaysOnTop = false;
  PastePace Paste;
  HistoryChoice History{};
  bool operator==(const PanelChoices& other) const {
    return Pace == other.Pace && Zoom == other.Zoom && AlwaysOnTop == other.AlwaysOnTop &&
           Paste.HoldTicks == other.Paste.HoldTicks && Paste.ReleaseTicks == other.Paste.ReleaseTicks &&
           History == other.History;
  }
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(const PanelChoices& choices, QWidget* parent = nullptr);
  PanelChoices Choices() const;

  QComboBox* SpeedBox = nullptr;
  QComboBox* ZoomBox = nullptr;
  QCheckBox* OnTopBox = nullptr;
  QSpinBox* HoldBox = nullptr;     // paste: ticks a key is down
  QSpinBox* ReleaseBox = nullptr;  // and up before the next
  QGroupBox* HistoryBox = nullptr;  // checked: a history is kept
  QSpinBox* HistoryMemoryBox = nullptr;
  QDoubleSpinBox* HistoryIntervalBox = nullptr;
};

// The window's choices as they stand: its speed, its zoom, always on top,
// and the kept paste pace and history.
PanelChoices CurrentChoices(const TMainForm& form);
// Starts the history with the kept bounds, dropping the one held (or stops
// it when the history is off): at start-up and after a loaded state.
void StartKeptHistory();
// Makes the choices on the window and keeps them; the speed becomes the
// one the machine starts at, and a changed history choice starts anew.
void ApplyChoices(TMainForm& form, const PanelChoices& choices);
// Opens the dialog over the window; OK applies and keeps the choices.
void EditSettings(TMainForm& form);
