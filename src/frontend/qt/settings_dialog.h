// The settings dialog: the speed, the zoom and always on top, applied to
// the main window at once and kept between runs.
#pragma once
#include <QDialog>

#include "frontend/pacing.h"

class QCheckBox;
class QComboBox;
class TMainForm;

struct PanelChoices {
  Speed Pace = Speed::Normal;
  int Zoom = 1;  // 1..MaxZoom or FitZoom
  bool AlwaysOnTop = false;
  bool operator==(const PanelChoices&) const = default;
};

class SettingsDialog : public QDialog {
  Q_OBJECT

 public:
  explicit SettingsDialog(const PanelChoices& choices, QWidget* parent = nullptr);
  PanelChoices Choices() const;

  QComboBox* SpeedBox = nullptr;
  QComboBox* ZoomBox = nullptr;
  QCheckBox* OnTopBox = nullptr;
};

// The window's choices as they stand: its speed, its zoom, always on top.
PanelChoices CurrentChoices(const TMainForm& form);
// Makes the choices on the window and keeps them; the speed becomes the
// one the machine starts at.
void ApplyChoices(TMainForm& form, const PanelChoices& choices);
// Opens the dialog over the window; OK applies and keeps the choices.
void EditSettings(TMainForm& form);
