// Acting on a modal dialog that the code under test opens and waits for.
#pragma once
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

namespace gui_test {

// Runs act on the dialog once it is up, from the dialog's own event loop.
template <typename Dialog, typename Act>
void WhenOpen(Act act) {
  QTimer::singleShot(0, [act] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    act(*dialog);
  });
}

}  // namespace gui_test
