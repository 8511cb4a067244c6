// The settings dialog: the speed, the zoom, the paste pace and always on
// top, applied to the main window at once and kept between runs.
#pragma once
#include <QDialog>

#include "frontend/pacing.h"
#include "frontend/paste.h"

class QCheckBox;
class QComboBox;
class QSpinBox;
class TMainForm;

struct PanelChoices {
  Speed Pace = Speed::Normal;
  int Zoom = 1;  // 1..MaxZoom or FitZoom
  bool AlwaysOnTop = false;
  PastePace Paste;
  bool operator==(const PanelChoices& other) const {
    return Pace == other.Pace && Zoom == other.Zoom && AlwaysOnTop == other.AlwaysOnTop &&
           Paste.HoldTicks == other.Paste.HoldTicks && Paste.ReleaseTicks == other.Paste.ReleaseTicks;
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
};

// The window's choices as they stand: its speed, its zoom, always on top,
// and the kept paste pace.
PanelChoices CurrentChoices(const TMainForm& form);
// Makes the choices on the window and keeps them; the speed becomes the
// one the machine starts at.
void ApplyChoices(TMainForm& form, const PanelChoices& choices);
// Opens the dialog over the window; OK applies and keeps the choices.
void EditSettings(TMainForm& form);
