/*
 * Keeps the window's screen name and position in the panel settings and puts the window back
 * there. RestoreWindowPlace reads the kept place, has PlaceOnScreens fit it to the screens present
 * now, and moves the window.
 */
#include "frontend/qt/window_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "frontend/qt/panel_settings.h"

namespace {

constexpr const char* ScreenKey = "window/screen";
constexpr const char* PositionKey = "window/position";

// Inside the area where it fits; at the area's top left where it does not.
int Within(int start, int length, int areaStart, int areaLength) {
  // The outer max wins when the two ends conflict. In an area from 0 to 1000, a length of 500 at
  // 900 moves to 500; a length of 1200 gives -200 and then 0, keeping the title bar's start in
  // reach.
  return std::max(areaStart, std::min(start, areaStart + areaLength - length));
}

QList<ScreenArea> Screens() {
  QList<ScreenArea> areas;
  QScreen* primary = QGuiApplication::primaryScreen();
  // The primary screen goes first because PlaceOnScreens falls back on the front of the list.
  if (primary) areas.append({primary->name(), primary->availableGeometry()});
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) areas.append({s->name(), s->availableGeometry()});
  return areas;
}

}  // namespace

QPoint PlaceOnScreens(const WindowPlace& kept, QSize size, const QList<ScreenArea>& screens) {
  if (screens.isEmpty()) return kept.Position;
  auto same = std::find_if(screens.begin(), screens.end(), [&](const ScreenArea& s) { return s.Name == kept.Screen; });
  if (same == screens.end()) {
    QRect centred(QPoint(), size);
    centred.moveCenter(screens.front().Available.center());
    return centred.topLeft();
  }
  const QRect& area = same->Available;
  return {Within(kept.Position.x(), size.width(), area.x(), area.width()),
          Within(kept.Position.y(), size.height(), area.y(), area.height())};
}

std::optional<WindowPlace> KeptWindowPlace() {
  QSettings store = PanelSettings::Store();
  if (!store.contains(PositionKey)) return std::nullopt;
  QVariant position = store.value(PositionKey);
  if (!position.canConvert<QPoint>()) return std::nullopt;
  return WindowPlace{store.value(ScreenKey).toString(), position.toPoint()};
}

void KeepWindowPlace(const QWidget& window) {
  QSettings store = PanelSettings::Store();
  store.setValue(ScreenKey, window.screen() ? window.screen()->name() : QString());
  store.setValue(PositionKey, window.pos());
}

bool RestoreWindowPlace(QWidget& window) {
  std::optional<WindowPlace> kept = KeptWindowPlace();
  if (!kept) return false;
  // The size includes the window's frame, as move and pos both count from the frame's top left.
  window.move(PlaceOnScreens(*kept, window.frameGeometry().size(), Screens()));
  return true;
}
