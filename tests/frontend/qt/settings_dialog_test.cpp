/*
 * Follows the user's choices from the settings dialog through the window into the kept
 * configuration and back. SettingsDialog only edits a PanelChoices value; ApplyChoices hands it to
 * the window, the history and PanelSettings, from which the next window starts. Values out of
 * range are treated differently along the way: the dialog's boxes move them to the nearest bound,
 * while reading the store gives the default instead. The history is shared by the whole process,
 * so a test that leaves it running has to stop it. The last tests cover where a window goes when
 * it is opened again, including when its screen is gone.
 */
#include "frontend/qt/settings_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QSpinBox>
#include <QTest>
#include <QWidget>

#include "frontend/history.h"
#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/when_open.h"
#include "frontend/qt/window_place.h"

namespace gui_test {
namespace {

using SettingsTest = MachineDirTest;

TEST_F(SettingsTest, DialogShowsTheChoicesAndHandsBackTheNewOnes) {
  const PanelChoices start{Speed::Tenfold, FitZoom, true, {7, 9}};
  SettingsDialog dialog(start);
  EXPECT_EQ(dialog.Choices(), start);
  EXPECT_EQ(dialog.SpeedBox->count(), int(Speeds.size()));
  // One entry for each whole factor from 1 to MaxZoom, and one for FitZoom.
  EXPECT_EQ(dialog.ZoomBox->count(), MaxZoom + 1);
  dialog.SpeedBox->setCurrentIndex(dialog.SpeedBox->findText("As fast as possible"));
  dialog.ZoomBox->setCurrentIndex(dialog.ZoomBox->findText("3 ×"));
  dialog.OnTopBox->setChecked(false);
  dialog.HoldBox->setValue(0);  // brought into 1..MaxPasteTicks
  dialog.ReleaseBox->setValue(MaxPasteTicks + 1);
  EXPECT_EQ(dialog.Choices(), (PanelChoices{Speed::Fastest, 3, false, {1, MaxPasteTicks}}));
}

TEST_F(SettingsTest, ChoicesReachTheWindowAndTheNextRun) {
  EXPECT_EQ(PanelSettings::StartSpeed(), Speed::Normal);
  TMainForm& form = ShowForm();
  EXPECT_EQ(CurrentChoices(form), (PanelChoices{Speed::Normal, 1, false, PastePace{}}));
  ApplyChoices(form, {Speed::Double, 2, true, {4, 6}});
  EXPECT_EQ(CurrentChoices(form), (PanelChoices{Speed::Double, 2, true, {4, 6}}));
  EXPECT_EQ(PanelSettings::PasteTicks().HoldTicks, 4);
  EXPECT_EQ(PanelSettings::PasteTicks().ReleaseTicks, 6);
  EXPECT_EQ(form.width(), 2 * TMainForm::FaceWidth);
  EXPECT_EQ(PanelSettings::StartSpeed(), Speed::Double);
  EXPECT_EQ(PanelSettings::Zoom(), 2);
  EXPECT_TRUE(PanelSettings::AlwaysOnTop());
  // Kept in the user's configuration, never in the machine directory.
  EXPECT_FALSE(PanelSettings::Store().fileName().startsWith(QString::fromStdString(dir_.string())));
  EXPECT_TRUE(PanelSettings::Store().fileName().startsWith(qEnvironmentVariable("XDG_CONFIG_HOME")));
  // With the first window gone, the zoom and the on-top choice can reach the second only through
  // the store.
  DestroyForm();
  TMainForm& again = ShowForm();
  EXPECT_EQ(again.ZoomChoice(), 2);
  EXPECT_TRUE(again.AlwaysOnTop());
}

TEST_F(SettingsTest, DialogFromTheWindowAppliesOnOkOnly) {
  TMainForm& form = ShowForm();
  // This has to come before EditSettings, which does not return until the dialog closes. The
  // queued call runs inside the dialog's own event loop and closes it; queued afterwards, it would
  // never get its turn.
  WhenOpen<SettingsDialog>([](SettingsDialog& d) {
    d.ZoomBox->setCurrentIndex(d.ZoomBox->findData(3));
    d.reject();
  });
  form.EditSettings();
  EXPECT_EQ(form.ZoomChoice(), 1);
  WhenOpen<SettingsDialog>([](SettingsDialog& d) {
    // The entries are found by their data, the zoom factor or the Speed as an int, so this does
    // not depend on the texts shown.
    d.ZoomBox->setCurrentIndex(d.ZoomBox->findData(3));
    d.SpeedBox->setCurrentIndex(d.SpeedBox->findData(int(Speed::Paused)));
    d.accept();
  });
  form.EditSettings();
  EXPECT_EQ(form.ZoomChoice(), 3);
  EXPECT_EQ(form.CurrentSpeed(), Speed::Paused);
  EXPECT_EQ(PanelSettings::StartSpeed(), Speed::Paused);
}

TEST_F(SettingsTest, HistoryChoiceRoundTripsThroughTheDialogAndTheStore) {
  EXPECT_EQ(PanelSettings::History(), (HistoryChoice{true, 64, 0.5}));
  // Each history value differs from its default, so one that the dialog dropped would show. The
  // interval of 2.25 survives only while its box keeps two decimals.
  PanelChoices start{Speed::Normal, 1, false, PastePace{}, {false, 16, 2.25}};
  SettingsDialog dialog(start);
  EXPECT_EQ(dialog.Choices(), start);
  EXPECT_FALSE(dialog.HistoryMemoryBox->isEnabled());  // the group is off
  dialog.HistoryBox->setChecked(true);
  dialog.HistoryMemoryBox->setValue(0);  // brought into range
  dialog.HistoryIntervalBox->setValue(MaxHistoryInterval + 1);
  EXPECT_TRUE(dialog.HistoryMemoryBox->isEnabled());
  const HistoryChoice edited{true, int(MinHistoryMiB), MaxHistoryInterval};
  EXPECT_EQ(dialog.Choices().History, edited);
  PanelSettings::SetHistory(edited);
  EXPECT_EQ(PanelSettings::History(), edited);
  // Kept values that cannot be read or lie outside the ranges give the defaults.
  PanelSettings::Store().setValue("history/memoryMiB", "lots");
  // Below the smallest interval. Reading gives 0.5 here, not the nearest bound as the dialog's box
  // would.
  PanelSettings::Store().setValue("history/intervalSeconds", 0.001);
  EXPECT_EQ(PanelSettings::History(), (HistoryChoice{true, 64, 0.5}));
}

// A change of bounds has to reach the running history as well as the store. The choice is in MiB
// and the limit in bytes, so 8 becomes 8 << 20 = 8388608. Switching the history off stops it at
// once, and StartKeptHistory then respects the kept choice and starts nothing.
TEST_F(SettingsTest, HistoryStartsAnewWithTheBoundsChosen) {
  TMainForm& form = ShowForm();
  StartKeptHistory();  // as at start-up
  ASSERT_TRUE(HistoryActive());
  EXPECT_EQ(GetHistoryInfo().MemoryLimit, size_t(64) << 20);
  PanelChoices choices = CurrentChoices(form);
  choices.History = {true, 8, 1};
  ApplyChoices(form, choices);
  ASSERT_TRUE(HistoryActive());
  EXPECT_EQ(GetHistoryInfo().MemoryLimit, size_t(8) << 20);
  EXPECT_EQ(PanelSettings::History(), choices.History);
  choices.History.On = false;
  ApplyChoices(form, choices);
  EXPECT_FALSE(HistoryActive());
  StartKeptHistory();  // a loaded state keeps it off
  EXPECT_FALSE(HistoryActive());
  choices.History.On = true;
  ApplyChoices(form, choices);
  EXPECT_EQ(GetHistoryInfo().MemoryLimit, size_t(8) << 20);
  // The history does not belong to the window, so it would run on into the next test.
  StopHistory();
}

TEST_F(SettingsTest, UnknownKeptSpeedStartsAtTheMachinesPace) {
  for (const char* kept : {"3", "", "fast", "MAX"}) {
    // The key must stay the one PanelSettings reads. A speed that was never kept gives Normal too,
    // so under another key this loop would pass without testing anything.
    PanelSettings::Store().setValue("run/speed", kept);
    EXPECT_EQ(PanelSettings::StartSpeed(), Speed::Normal) << kept;
  }
  PanelSettings::SetStartSpeed(Speed::Paused);
  EXPECT_EQ(PanelSettings::StartSpeed(), Speed::Paused);
}

TEST(WindowPlaceTest, KeptPlaceOnTheScreensThereAre) {
  // The screens lie side by side in one coordinate system: the right one covers x from 1920 to
  // 3199. Kept places use the same coordinates and are not relative to their screen.
  const QList<ScreenArea> screens = {{"left", QRect(0, 0, 1920, 1040)}, {"right", QRect(1920, 0, 1280, 1024)}};
  const QSize size(709, 280);
  struct Case {
    WindowPlace Kept;
    QPoint Expected;
  };
  // A place is moved only as far as its own screen requires. At (3000, 900) the window would end
  // at 3709 and 1180, past 3200 and 1024, so it goes to (2491, 744). On the right screen x = 100
  // is too far left and becomes 1920. Centring on the first screen gives (1920 - 709) / 2 = 605,
  // rounded down, and (1040 - 280) / 2 = 380.
  const Case cases[] = {
      {{"left", {100, 200}}, {100, 200}},
      {{"right", {2000, 300}}, {2000, 300}},
      {{"right", {3000, 900}}, {3200 - 709, 1024 - 280}},  // pulled back inside its screen
      {{"right", {100, -50}}, {1920, 0}},
      {{"gone", {5000, 5000}}, {605, 380}},                // centred on the first screen
  };
  for (const Case& c : cases)
    EXPECT_EQ(PlaceOnScreens(c.Kept, size, screens), c.Expected) << c.Kept.Screen.toStdString();
  // The window is larger than this screen both ways. Its top left corner stays visible, where
  // fitting the far edges would put it at (-69, -80).
  EXPECT_EQ(PlaceOnScreens({"tiny", {10, 10}}, size, {{"tiny", QRect(0, 0, 640, 200)}}), QPoint(0, 0));
}

TEST_F(SettingsTest, WindowComesBackWhereItWasClosed) {
  QWidget first;
  first.resize(300, 100);
  // Nothing has been kept yet, so the call reports that it had no place to restore.
  EXPECT_FALSE(RestoreWindowPlace(first));
  first.move(40, 60);
  first.show();
  KeepWindowPlace(first);
  QWidget second;
  second.resize(300, 100);
  ASSERT_TRUE(RestoreWindowPlace(second));
  EXPECT_EQ(second.pos(), QPoint(40, 60));
  // Its screen gone: centred on the one there is.
  PanelSettings::Store().setValue("window/screen", "unplugged");
  ASSERT_TRUE(RestoreWindowPlace(second));
  EXPECT_EQ(second.frameGeometry().center(), QGuiApplication::primaryScreen()->availableGeometry().center());
}

}  // namespace
}  // namespace gui_test
