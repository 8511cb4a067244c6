#include "frontend/qt/app_identity.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

#include "debugger/qt/debug_form.h"
#include "frontend/qt/comm_form.h"
#include "frontend/qt/gui_fixture.h"

namespace gui_test {
namespace {

using AppIdentityTest = MachineDirTest;

// The titles the window system gets are the captions alone: a display name
// set on the application would be appended to each of them.
TEST_F(AppIdentityTest, WindowTitlesAreTheCaptionsAlone) {
  QSignalSpy displayName(qApp, &QGuiApplication::applicationDisplayNameChanged);
  SetApplicationIdentity();
  EXPECT_EQ(displayName.count(), 0);
  EXPECT_EQ(QGuiApplication::desktopFileName(), "dravik");

  TMainForm& main = ShowForm();
  TDebugForm debug;
  TCommForm comm(&main);
  debug.show();
  comm.show();
  const std::pair<QWidget*, QString> windows[] = {{&main, "Plenix"}, {&debug, "Debug Window"}, {&comm, "Comm. Window"}};
  for (auto [window, caption] : windows) {
    ASSERT_NE(window->windowHandle(), nullptr);
    EXPECT_EQ(window->windowHandle()->title(), caption);
    EXPECT_EQ(window->windowTitle(), caption);
  }
  EXPECT_NE(QGuiApplication::applicationDisplayName(), ApplicationTitle);
}

}  // namespace
}  // namespace gui_test
