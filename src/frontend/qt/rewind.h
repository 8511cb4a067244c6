// The front panel's rewind: each press of its shortcut (Ctrl+Z, repeated
// while held) brings back the machine as the history held it a few seconds
// earlier, and the machine runs on from there; the LCD shows it as it was.
#pragma once
#include <QObject>
#include <functional>

class QAction;
class QWidget;

inline constexpr double RewindSeconds = 2.0;

class RewindAction : public QObject {
 public:
  // The action works as a shortcut of the face; for its menu it is
  // Action(), object name "rewind".
  explicit RewindAction(QWidget& face);

  QAction* Action() const { return action_; }

  // One rewind; false when no history is kept.
  bool Rewind();

  // What has to follow the machine brought back besides the face (the
  // debug window).
  std::function<void()> AfterRewind;

 private:
  QWidget& face_;
  QAction* action_ = nullptr;
};
