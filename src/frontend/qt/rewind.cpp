/*
 * Ties a shortcut on the face to a step back in the history, then lets AfterRewind and the face
 * catch up; a refused step touches neither.
 */
#include "frontend/qt/rewind.h"

#include <QAction>
#include <QKeySequence>
#include <QWidget>

#include "frontend/driver.h"
#include "frontend/history.h"

RewindAction::RewindAction(QWidget& face) : QObject(&face), face_(face) {
  action_ = new QAction(QString("Rewind %1 s").arg(RewindSeconds), &face);
  action_->setObjectName("rewind");
  action_->setShortcut(QKeySequence("Ctrl+Z"));
  action_->setAutoRepeat(true);
  face.addAction(action_);
  connect(action_, &QAction::triggered, this, [this] { Rewind(); });
}

bool RewindAction::Rewind() {
  // RewindHistory counts timer ticks: at an interval of 20 ms, 2 s would be 100 ticks.
  constexpr int64_t TicksPerSecond = 1000 / RunTimerInterval;
  if (!RewindHistory(int64_t(RewindSeconds * TicksPerSecond)).Ok) return false;
  if (AfterRewind) AfterRewind();
  face_.update();
  return true;
}
