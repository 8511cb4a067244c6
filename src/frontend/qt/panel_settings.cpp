#include "frontend/qt/panel_settings.h"

namespace {

constexpr const char* ZoomKey = "window/zoom";
constexpr const char* AlwaysOnTopKey = "window/alwaysOnTop";

}  // namespace

namespace PanelSettings {

QSettings Store() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Corvane", "Dravik"); }

int Zoom() {
  bool ok = false;
  int choice = Store().value(ZoomKey, 1).toInt(&ok);
  return ok && choice >= FitZoom && choice <= MaxZoom ? choice : 1;
}

void SetZoom(int choice) { Store().setValue(ZoomKey, choice); }

bool AlwaysOnTop() { return Store().value(AlwaysOnTopKey, false).toBool(); }

void SetAlwaysOnTop(bool on) { Store().setValue(AlwaysOnTopKey, on); }

}  // namespace PanelSettings
