// Where the main window goes at start: back where it was at the last close,
// on the screen it was on, and moved onto a screen when that one is gone or
// the place lies off it.
#pragma once
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <optional>

class QWidget;

struct ScreenArea {
  QString Name;
  QRect Available;  // the screen's area free of panels and docks
};

struct WindowPlace {
  QString Screen;  // the name of the screen the window was on
  QPoint Position;
};

// The top left for a window of the given size: the kept place on the
// screen of that name, pulled inside its free area; with that screen gone,
// centred on the first screen (the primary one).
QPoint PlaceOnScreens(const WindowPlace& kept, QSize size, const QList<ScreenArea>& screens);

// The place as kept at the last close, if any.
std::optional<WindowPlace> KeptWindowPlace();
void KeepWindowPlace(const QWidget& window);
// Moves the window to its kept place; false when none is kept.
bool RestoreWindowPlace(QWidget& window);
