// Runs the GUI tests on Qt's offscreen platform, so no display is needed.
// The user's settings are kept in a configuration directory of the run's
// own, so no test reads or changes the real ones.
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <gtest/gtest.h>

#include "debugger/connect_debugger.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QString config = QDir::temp().filePath(QString("dravik_gui_config_%1").arg(::getpid()));
  qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());
  QApplication app(argc, argv);
  ConnectDebugger();
  ::testing::InitGoogleTest(&argc, argv);
  int result = RUN_ALL_TESTS();
  QDir(config).removeRecursively();
  return result;
}
