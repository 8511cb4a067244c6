/*
 * Tests the dialog that assigns host keys to machine keys and window commands, and then the places
 * that use the resulting table: the saved settings, typing in the window, its menu shortcuts and
 * the painted key help. The dialog tests build the dialog directly, drive it with synthetic clicks
 * and keys, and compare the texts it shows or the bindings it returns. The window tests work on
 * the global HostBindings, which the fixture sets back to the defaults after each test. Binding
 * rows count from 1 while the table widget counts from 0, so the code subtracts one wherever it
 * addresses the widget.
 */
#include "frontend/qt/key_map_dialog.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/key_help.h"
#include "frontend/qt/panel_menu.h"
#include "frontend/qt/when_open.h"
#include "peripherals/keyboard.h"

namespace gui_test {
namespace {

class KeyMapDialogTest : public MachineDirTest {
 protected:
  // HostBindings is a global that tests here change, directly or through the dialog's OK. The
  // defaults go back before the base class destroys the window.
  void TearDown() override {
    HostBindings = DefaultKeyBindings();
    MachineDirTest::TearDown();
  }
};

// Binding row 14 is widget row 13. Column 1 holds the host key and column 0 the name of the
// machine key.
QString HostKeyShown(const KeyMapDialog& dialog, int row) { return dialog.Table->item(row - 1, 1)->text(); }

// Chooses the row, clicks Change and presses the key.
void Rebind(KeyMapDialog& dialog, int row, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  dialog.Table->selectRow(row - 1);
  QTest::mouseClick(dialog.ChangeButton, Qt::LeftButton);
  // A failed ASSERT leaves this helper but not the calling test: the key is then not sent, and the
  // test goes on with the failure recorded.
  ASSERT_TRUE(dialog.Capturing());
  QTest::keyClick(dialog.Table, key, modifiers);
}

TEST_F(KeyMapDialogTest, ListsEveryMachineKeyAndCommandWithItsHostKey) {
  KeyMapDialog dialog(DefaultKeyBindings());
  // Binding row 0 has no line in the table, hence one row less than BindingRowCount.
  ASSERT_EQ(dialog.Table->rowCount(), BindingRowCount - 1);
  EXPECT_EQ(HostKeyShown(dialog, 14), "A");
  EXPECT_EQ(HostKeyShown(dialog, 44), "Space");
  EXPECT_EQ(HostKeyShown(dialog, 81), "Enter");
  EXPECT_EQ(HostKeyShown(dialog, 51), "");  // SHIFT has no host key by default
  EXPECT_EQ(HostKeyShown(dialog, CommandRow(WindowAction::ShowDebugger)), "F3");
  EXPECT_EQ(dialog.Table->item(67 - 1, 0)->text(), "BRK/ON (key 67)");
}

TEST_F(KeyMapDialogTest, PressingAKeyBindsItAndMovesItFromItsOldKey) {
  KeyMapDialog dialog(DefaultKeyBindings());
  dialog.show();
  Rebind(dialog, 51, Qt::Key_F5);
  EXPECT_FALSE(dialog.Capturing());
  EXPECT_EQ(HostKeyShown(dialog, 51), "F5");
  // Tab and Esc are keys like the others while the dialog waits for one.
  Rebind(dialog, 4, Qt::Key_Tab);
  Rebind(dialog, 2, Qt::Key_Escape);
  // Esc normally rejects a QDialog, so a dialog still visible proves that the waiting dialog took
  // the key for itself.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(HostKeyShown(dialog, 4), "Tab");
  EXPECT_EQ(HostKeyShown(dialog, 2), "Esc");
  // A host key serves one row at a time: giving Esc to row 2 empties row 67, and the status names
  // the key that lost it.
  EXPECT_EQ(HostKeyShown(dialog, 67), "");
  EXPECT_TRUE(dialog.Status->text().contains("BRK/ON")) << dialog.Status->text().toStdString();
  // A typed character binds as the character, whatever the shift.
  Rebind(dialog, 62, Qt::Key_Equal);
  EXPECT_EQ(dialog.Bindings().Rows[62], HostKey::Character('='));
  // Shift+Z gives the character Z, which row 35 had, so it moves from there to row 23.
  Rebind(dialog, 23, Qt::Key_Z, Qt::ShiftModifier);
  EXPECT_EQ(dialog.Bindings().Rows[23], HostKey::Character('Z'));
  EXPECT_TRUE(dialog.Bindings().Rows[35].IsNone());
}

TEST_F(KeyMapDialogTest, CommandKeyIsRefusedUntilTheCommandMoves) {
  KeyMapDialog dialog(DefaultKeyBindings());
  dialog.show();
  // F3 belongs to the debugger command. A machine key cannot take it away: the bindings stay as
  // they were and the status names the command.
  Rebind(dialog, 45, Qt::Key_F3);
  EXPECT_EQ(dialog.Bindings(), DefaultKeyBindings());
  EXPECT_TRUE(dialog.Status->text().contains("Debugger")) << dialog.Status->text().toStdString();
  // With the command on F11, F3 is free and the same rebinding goes through.
  Rebind(dialog, CommandRow(WindowAction::ShowDebugger), Qt::Key_F11);
  Rebind(dialog, 45, Qt::Key_F3);
  EXPECT_EQ(HostKeyShown(dialog, 45), "F3");
  EXPECT_EQ(HostKeyShown(dialog, CommandRow(WindowAction::ShowDebugger)), "F11");
}

TEST_F(KeyMapDialogTest, ClearAndDefaultMapping) {
  KeyMapDialog dialog(DefaultKeyBindings());
  dialog.show();
  dialog.Table->selectRow(14 - 1);
  QTest::mouseClick(dialog.ClearButton, Qt::LeftButton);
  EXPECT_EQ(HostKeyShown(dialog, 14), "");
  Rebind(dialog, 52, Qt::Key_Control);
  EXPECT_EQ(HostKeyShown(dialog, 52), "Ctrl");
  // Default undoes both kinds of change: row 14 gets its A back and row 52 loses Ctrl.
  QTest::mouseClick(dialog.DefaultButton, Qt::LeftButton);
  EXPECT_EQ(dialog.Bindings(), DefaultKeyBindings());
  EXPECT_EQ(HostKeyShown(dialog, 14), "A");
  EXPECT_EQ(HostKeyShown(dialog, 52), "");
}

TEST_F(KeyMapDialogTest, MouseClickWhileWaitingKeepsTheBinding) {
  KeyMapDialog dialog(DefaultKeyBindings());
  dialog.show();
  dialog.Table->selectRow(14 - 1);
  QTest::mouseClick(dialog.ChangeButton, Qt::LeftButton);
  QTest::mouseClick(dialog.ChangeButton, Qt::LeftButton);  // starts a new wait
  // A press of the mouse ends the wait, so the F6 that follows must bind nothing.
  QTest::mousePress(dialog.Status, Qt::LeftButton);
  EXPECT_FALSE(dialog.Capturing());
  QTest::keyClick(dialog.Table, Qt::Key_F6);
  EXPECT_EQ(dialog.Bindings(), DefaultKeyBindings());
}

TEST_F(KeyMapDialogTest, MappingIsKeptBetweenRunsAndABadOneIsNotUsed) {
  EXPECT_EQ(PanelSettings::HostKeyBindings(), DefaultKeyBindings());
  KeyBindings changed = DefaultKeyBindings();
  ASSERT_TRUE(BindKey(changed, 54, HostKey::Key(HostKeyId::F8)).Bound);
  ClearKey(changed, 81);
  PanelSettings::SetHostKeyBindings(changed);
  EXPECT_EQ(PanelSettings::HostKeyBindings(), changed);
  // A stands on two rows here, which a valid mapping cannot have. The defaults replace the whole
  // mapping, not just the second line.
  PanelSettings::Store().setValue("keys/mapping", "14=A\n15=A\n");
  EXPECT_EQ(PanelSettings::HostKeyBindings(), DefaultKeyBindings());
}

TEST_F(KeyMapDialogTest, TheWindowTypesWithTheMappingAndF1ShowsTheHelp) {
  ASSERT_TRUE(BindKey(HostBindings, 51, HostKey::Key(HostKeyId::F5)).Bound);
  TMainForm& form = ShowForm();
  QTest::keyPress(&form, Qt::Key_F5);
  KeyTickDone();
  EXPECT_EQ(Keyboard.HostKey, 51);
  QTest::keyRelease(&form, Qt::Key_F5);
  EXPECT_FALSE(form.KeyHelpShown());
  QTest::keyClick(&form, Qt::Key_F1);
  EXPECT_TRUE(form.KeyHelpShown());
  QTest::keyClick(&form, Qt::Key_F1);
  EXPECT_FALSE(form.KeyHelpShown());
}

TEST_F(KeyMapDialogTest, OkPutsTheMappingToUseAndKeepsItCancelForgetsIt) {
  TMainForm& form = ShowForm();
  // The handler is registered first because EditKeyMapping does not return until the dialog is
  // closed.
  WhenOpen<KeyMapDialog>([](KeyMapDialog& d) {
    Rebind(d, 54, Qt::Key_F7);
    d.reject();
  });
  form.EditKeyMapping();
  EXPECT_EQ(HostBindings, DefaultKeyBindings());
  WhenOpen<KeyMapDialog>([](KeyMapDialog& d) {
    Rebind(d, 54, Qt::Key_F7);
    d.accept();
  });
  form.EditKeyMapping();
  EXPECT_EQ(HostBindings.Rows[54], HostKey::Key(HostKeyId::F7));
  EXPECT_EQ(PanelSettings::HostKeyBindings(), HostBindings);
}

TEST_F(KeyMapDialogTest, MenuShowsTheCommandsKeysAsMapped) {
  TMainForm& form = ShowForm();
  EXPECT_EQ(form.Menu().Action("debugger")->shortcut(), QKeySequence(Qt::Key_F3));
  ASSERT_TRUE(BindKey(HostBindings, CommandRow(WindowAction::ShowDebugger), HostKey::Key(HostKeyId::F10)).Bound);
  ClearKey(HostBindings, CommandRow(WindowAction::ResetMachine));
  // Carries the changed bindings into the menu. A command without a key gets an empty shortcut,
  // and one that was not touched keeps its own.
  form.Menu().ShowChoices();
  EXPECT_EQ(form.Menu().Action("debugger")->shortcut(), QKeySequence(Qt::Key_F10));
  EXPECT_TRUE(form.Menu().Action("reset")->shortcut().isEmpty());
  EXPECT_EQ(form.Menu().Action("keyHelp")->shortcut(), QKeySequence(Qt::Key_F1));
}

// Whether the key's rectangle shows the help's label colour somewhere.
bool KeyHasLabel(const QImage& image, int code) {
  const KeyPlace place = FaceKeyPlace(code);
  const KeyGroup& g = FaceLayout[place.Group];
  for (int y = place.Y; y < place.Y + g.Height; ++y)
    for (int x = place.X; x < place.X + g.Width; ++x)
      if (image.pixel(x, y) == qRgb(255, 244, 170)) return true;
  return false;
}

TEST_F(KeyMapDialogTest, HelpLabelsExactlyTheBoundKeysAtEveryZoom) {
  KeyBindings bindings = DefaultKeyBindings();
  ClearKey(bindings, 14);
  ASSERT_TRUE(BindKey(bindings, 51, HostKey::Key(HostKeyId::F5)).Bound);
  for (int zoom : {1, 3}) {
    QImage image(709 * zoom, 280 * zoom, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
      // The inner block ends the painter before the image is read.
      QPainter painter(&image);
      painter.scale(zoom, zoom);
      PaintKeyHelp(painter, bindings);
    }
    // Back at 709 x 280, the same face coordinates serve both zooms. No colours are mixed, so the
    // exact comparison in KeyHasLabel still holds.
    QImage face = image.scaled(709, 280);  // nearest pixel of each zoomed square
    // Fails in both directions: for a bound key without a label, such as 51, and for a label on an
    // unbound key, such as 14.
    for (int code = 2; code <= LastMachineKey; ++code)
      EXPECT_EQ(KeyHasLabel(face, code), !bindings.Rows[code].IsNone()) << "key " << code << " zoom " << zoom;
  }
}

}  // namespace
}  // namespace gui_test
