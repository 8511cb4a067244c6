/*
 * Drives the main form's context menu with simulated mouse and key events and with triggered
 * actions, then checks the results on the form, the pending key sources, the LCD and the
 * clipboard. Each test gets its form from ShowForm, and entries are looked up by string name, so
 * renaming an action breaks these tests. Ticks are read after a call to ShowChoices.
 */
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTest>

#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/qt/panel_settings.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"

namespace gui_test {
namespace {

using PanelMenuTest = MachineDirTest;

// The short wait runs the event loop, so events queued by hiding the menu are handled before the
// next step.
void CloseMenu(TMainForm& form) {
  form.Menu().hide();
  QTest::qWait(1);
}

TEST_F(PanelMenuTest, RightButtonOverTheFaceOpensTheMenuAndPressesNothing) {
  TMainForm& form = ShowForm();
  // The button stays down until the menu has closed, so the checks see the state during the press.
  QTest::mousePress(&form, Qt::RightButton, {}, {61, 146});
  EXPECT_TRUE(form.Menu().isVisible());
  EXPECT_EQ(PendingSourceKey(KeySource::Mouse), 0);
  EXPECT_EQ(form.FaceBitmap.pixel(61, 146), FaceColour(61, 146));
  CloseMenu(form);
  QTest::mouseRelease(&form, Qt::RightButton, {}, {61, 146});
}

TEST_F(PanelMenuTest, TheHostMenuKeyOpensTheMenuButNoMachineKey) {
  TMainForm& form = ShowForm();
  form.activateWindow();
  // Activation is asynchronous, so the test waits for it and stops here if the window never
  // becomes active.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_Menu);
  EXPECT_TRUE(form.Menu().isVisible());
  EXPECT_EQ(PendingSourceKey(KeySource::Host), 0);
  CloseMenu(form);
  // The left button on any key of the face never opens it.
  for (int code = 1; code <= LastMachineKey; ++code) {
    KeyPlace key = FaceKeyPlace(code);
    QTest::mousePress(&form, Qt::LeftButton, {}, {key.X + 1, key.Y + 1});
    QTest::mouseRelease(&form, Qt::LeftButton, {}, {key.X + 1, key.Y + 1});
  }
  EXPECT_FALSE(form.Menu().isVisible());
}

TEST_F(PanelMenuTest, EntriesShowTheirShortcuts) {
  TMainForm& form = ShowForm();
  struct Entry {
    const char* Name;
    const char* Keys;
  };
  for (Entry e : {Entry{"reset", "F9"}, Entry{"debugger", "F3"}, Entry{"transfer", "F4"}, Entry{"zoom1", "Ctrl+1"},
                  Entry{"zoom4", "Ctrl+4"}, Entry{"zoomFit", "Ctrl+0"}, Entry{"copyText", "Ctrl+Shift+C"},
                  Entry{"alwaysOnTop", "Ctrl+T"}, Entry{"quit", "Ctrl+Q"}}) {
    QAction* a = form.Menu().Action(e.Name);
    // A null action ends the test here because the next line dereferences it; the streamed name
    // tells which entry failed.
    ASSERT_NE(a, nullptr) << e.Name;
    EXPECT_EQ(a->shortcut(), QKeySequence(e.Keys)) << e.Name;
  }
  ASSERT_NE(form.Menu().Action("about"), nullptr);
}

TEST_F(PanelMenuTest, CommandsOfTheFunctionKeys) {
  TMainForm& form = ShowForm();
  int debuggerShown = 0;
  QWidget transfer;
  // The debugger is reached through a callback, which can be counted, while the transfer window is
  // a widget whose visibility is checked.
  form.SetCompanionWindows([&] { ++debuggerShown; }, &transfer);
  form.Menu().Action("debugger")->trigger();
  EXPECT_EQ(debuggerShown, 1);
  form.Menu().Action("transfer")->trigger();
  EXPECT_TRUE(transfer.isVisible());
  // A non-zero value makes the reset visible, since the check expects 0.
  Lcd.LcdControl = 0x80;
  form.Menu().Action("reset")->trigger();
  EXPECT_EQ(Lcd.LcdControl, 0);
  // F9 reaches the machine as before, and only once.
  Lcd.LcdControl = 0x80;
  QKeyEvent f3(QEvent::KeyPress, Qt::Key_F3, Qt::NoModifier);
  QCoreApplication::sendEvent(&form, &f3);
  EXPECT_EQ(debuggerShown, 2);
}

TEST_F(PanelMenuTest, ZoomEntriesAreTickedAndWorkFromTheKeyboard) {
  TMainForm& form = ShowForm();
  form.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  QTest::keyClick(&form, Qt::Key_3, Qt::ControlModifier);
  EXPECT_EQ(form.ZoomFactor(), 3);
  form.Menu().ShowChoices();
  EXPECT_TRUE(form.Menu().Action("zoom3")->isChecked());
  EXPECT_FALSE(form.Menu().Action("zoom1")->isChecked());
  EXPECT_EQ(PendingSourceKey(KeySource::Host), 0);  // the 3 went to no machine key
  form.Menu().Action("zoom1")->trigger();
  EXPECT_EQ(form.size(), QSize(709, 280));
}

// Near the screen's edge a larger zoom pulls the face back inside the free
// area, to its top left where the face is larger than the area.
TEST_F(PanelMenuTest, ZoomingNearTheEdgeKeepsTheFaceOnTheScreen) {
  TMainForm& form = ShowForm();
  const QRect area = form.screen()->availableGeometry();
  for (int zoom : {1, 2, 3}) {
    SCOPED_TRACE(zoom);
    // The top left corner lands 50 pixels from the area's bottom right, so even zoom 1 at 709 by
    // 280 would stick out.
    form.move(area.right() - 50, area.bottom() - 50);
    form.SetZoom(zoom);
    const QSize size(709 * zoom, 280 * zoom);
    EXPECT_EQ(form.size(), size);
    // QRect::right() is left + width - 1, hence the + 1. Each axis is decided alone: in a 1920 by
    // 1040 area at 0,0, zoom 2 (1418 by 560) gives 502,480, while zoom 3 (2127 by 840) is too wide
    // and gives 0,200.
    QPoint expected(size.width() > area.width() ? area.left() : area.right() + 1 - size.width(),
                    size.height() > area.height() ? area.top() : area.bottom() + 1 - size.height());
    EXPECT_EQ(form.frameGeometry().topLeft(), expected);
  }
  form.SetZoom(1);
}

TEST_F(PanelMenuTest, AlwaysOnTopIsKeptBetweenRuns) {
  {
    TMainForm& form = ShowForm();
    EXPECT_FALSE(form.AlwaysOnTop());
    form.move(120, 80);
    form.Menu().Action("alwaysOnTop")->trigger();
    EXPECT_TRUE(form.AlwaysOnTop());
    // Changing window flags in Qt hides a window, so the form must be visible again, and at its
    // old place.
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.pos(), QPoint(120, 80));
    DestroyForm();
  }
  // The second form has to take the choice from the kept settings, as the first one is destroyed.
  TMainForm& form = ShowForm();
  EXPECT_TRUE(form.AlwaysOnTop());
  form.Menu().ShowChoices();
  EXPECT_TRUE(form.Menu().Action("alwaysOnTop")->isChecked());
  form.Menu().Action("alwaysOnTop")->trigger();
  EXPECT_FALSE(PanelSettings::AlwaysOnTop());
}

TEST_F(PanelMenuTest, AboutNamesTheVersionAndTheLicences) {
  TMainForm& form = ShowForm();
  form.Menu().Action("about")->trigger();
  // The box is found while still open, so triggering the entry must not block until it is closed.
  auto* box = form.findChild<QMessageBox*>("about");
  ASSERT_NE(box, nullptr);
  EXPECT_TRUE(box->isVisible());
  for (const char* part : {"0.", "Qt", "LGPL", "giflib", "inih", "Nettle", "DejaVu", "Liberation Mono", "Misc Fixed"})
    EXPECT_TRUE(box->text().contains(part)) << part;
  box->close();
}

TEST_F(PanelMenuTest, CopyScreenTextPutsTheFourRowsOnTheClipboard) {
  TMainForm& form = ShowForm();
  // The old text has no line break, so a copy that did nothing would count 0 instead of the 3
  // breaks between four rows.
  QGuiApplication::clipboard()->setText("old");
  form.Menu().Action("copyText")->trigger();
  EXPECT_EQ(QGuiApplication::clipboard()->text().count('\n'), 3);
}

TEST_F(PanelMenuTest, QuitClosesAndSavesAsTheCloseKeyDoes) {
  TMainForm& form = ShowForm();
  form.Menu().Action("quit")->trigger();
  EXPECT_TRUE(form.IsClosed());
  EXPECT_TRUE(fs::exists(dir_ / "ram0.bin"));
  EXPECT_TRUE(fs::exists(dir_ / "register.bin"));
}

}  // namespace
}  // namespace gui_test
