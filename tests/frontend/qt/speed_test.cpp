#include <QTest>

#include "frontend/driver.h"
#include "frontend/qt/gui_fixture.h"
#include "frontend/qt/panel_menu.h"
#include "processor/cpu_state.h"

namespace gui_test {
namespace {

class SpeedTest : public MachineDirTest {
 protected:
  TMainForm& ShowHalted() {
    TMainForm& form = ShowForm();
    Cpu.Halted = true;  // every step as short as can be
    Cpu.TM = 0;
    return form;
  }

  // Sets the speed and stops the timers it started: the test runs the events.
  void Choose(TMainForm& form, Speed mode) {
    form.SetSpeed(mode);
    runActive_ = form.RunTimer.isActive();
    secActive_ = form.SecTimer.isActive();
    refreshActive_ = form.RefreshTimer.isActive();
    form.RunTimer.stop();
    form.SecTimer.stop();
    form.RefreshTimer.stop();
  }

  bool runActive_ = false;
  bool secActive_ = false;
  bool refreshActive_ = false;
};

// TM as seconds: four minutes of 60 seconds in its 8 bits.
int Seconds(uint8_t tm) { return (tm >> 6) * 60 + (tm & 0x3F); }

struct TimerCase {
  Speed Mode;
  bool Run;
  int Interval;
  bool HostSeconds;
  bool Refresh;  // the refresh timer runs: only while the run timer does not
};

TEST_F(SpeedTest, EachSpeedSetsTheTimersItNeeds) {
  TMainForm& form = ShowHalted();
  for (TimerCase c : {TimerCase{Speed::Double, true, 10, false, false}, TimerCase{Speed::Fastest, true, 0, false, false},
                      TimerCase{Speed::Paused, false, 0, false, true}, TimerCase{Speed::Normal, true, 10, true, false}}) {
    Choose(form, c.Mode);
    EXPECT_EQ(runActive_, c.Run) << SpeedOf(c.Mode).Name;
    if (c.Run) {
      EXPECT_EQ(form.RunTimer.interval(), c.Interval) << SpeedOf(c.Mode).Name;
    }
    EXPECT_EQ(secActive_, c.HostSeconds) << SpeedOf(c.Mode).Name;
    EXPECT_EQ(refreshActive_, c.Refresh) << SpeedOf(c.Mode).Name;
  }
}

// With the refresh timer stopped, a run event after 50 ms of host time
// draws what the LCD shows; one on the heels of a refresh leaves it.
TEST_F(SpeedTest, RunEventsRefreshTheLcdAtTheRefreshTimersPace) {
  TMainForm& form = ShowHalted();
  for (Speed mode : {Speed::Fastest, Speed::Normal}) {
    Choose(form, mode);
    QTest::qWait(RefreshTimerInterval + 10);
    form.LastLcdControl = uint8_t(~Lcd.LcdControl);
    form.RunEvent();
    EXPECT_EQ(form.LastLcdControl, Lcd.LcdControl) << SpeedOf(mode).Name;
  }
  form.LastLcdControl = uint8_t(~Lcd.LcdControl);
  form.RunEvent();
  EXPECT_NE(form.LastLcdControl, Lcd.LcdControl) << "refreshed again at once";
}

TEST_F(SpeedTest, TheClockKeepsEmulatedTimeAtEverySpeed) {
  TMainForm& form = ShowHalted();
  for (Speed mode : {Speed::Double, Speed::Quadruple, Speed::Tenfold, Speed::Fastest}) {
    Choose(form, mode);
    int64_t firstTick = Driver.TickCount;
    uint8_t firstTm = Cpu.TM;
    for (int i = 0; i < 60; ++i) form.RunEvent();
    int64_t ticks = Driver.TickCount - firstTick;
    // The host-time budget may cut an event short on a busy host: exact
    // counts are the pacing tests' business, with a clock of their own.
    if (mode != Speed::Fastest) {
      EXPECT_LE(ticks, 60 * SpeedOf(mode).Ticks) << SpeedOf(mode).Name;
    }
    EXPECT_GE(ticks, 60);
    EXPECT_EQ((Seconds(Cpu.TM) - Seconds(firstTm) + 240) % 240, (Driver.TickCount / 100 - firstTick / 100) % 240)
        << SpeedOf(mode).Name;
  }
  Choose(form, Speed::Paused);
  int64_t pausedAt = Driver.TickCount;
  for (int i = 0; i < 10; ++i) form.RunEvent();
  EXPECT_EQ(Driver.TickCount, pausedAt);
}

TEST_F(SpeedTest, AtOneTimesAnEventIsOneTickAndTheSecondsAreTheHostTimers) {
  TMainForm& form = ShowHalted();
  for (int i = 0; i < 250; ++i) form.RunEvent();
  EXPECT_EQ(Driver.TickCount, 250);
  EXPECT_EQ(Cpu.TM, 0);
  form.SecTimer.start(1);
  EXPECT_TRUE(QTest::qWaitFor([] { return Cpu.TM == 1; }));
}

TEST_F(SpeedTest, FastestGivesWayWhileTheDebuggerHoldsTheMachine) {
  TMainForm& form = ShowHalted();
  Choose(form, Speed::Fastest);
  Driver.BreakFlag = true;
  form.RunEvent();
  EXPECT_EQ(form.RunTimer.interval(), 10);
  Driver.BreakFlag = false;
  form.RunEvent();
  EXPECT_EQ(form.RunTimer.interval(), 0);
}

TEST_F(SpeedTest, PauseGoesBackToTheSpeedBeforeIt) {
  TMainForm& form = ShowHalted();
  form.Menu().Action("speed_4")->trigger();
  EXPECT_EQ(form.CurrentSpeed(), Speed::Quadruple);
  form.Menu().Action("speed_pause")->trigger();
  EXPECT_EQ(form.CurrentSpeed(), Speed::Paused);
  form.Menu().Action("speed_pause")->trigger();
  EXPECT_EQ(form.CurrentSpeed(), Speed::Quadruple);
  form.Menu().ShowChoices();
  EXPECT_TRUE(form.Menu().Action("speed_4")->isChecked());
  EXPECT_FALSE(form.Menu().Action("speed_1")->isChecked());
  struct Entry {
    const char* Name;
    const char* Keys;
  };
  for (Entry e : {Entry{"speed_pause", "Pause"}, Entry{"speed_1", "Alt+1"}, Entry{"speed_2", "Alt+2"},
                  Entry{"speed_4", "Alt+4"}, Entry{"speed_10", "Alt+0"}, Entry{"speed_max", "Alt+F"}})
    EXPECT_EQ(form.Menu().Action(e.Name)->shortcut(), QKeySequence(e.Keys)) << e.Name;
}

TEST_F(SpeedTest, TheOverlayShowsOnlyAwayFromOneTimes) {
  TMainForm& form = ShowHalted();
  QPoint corner = TMainForm::SpeedOverlay.topLeft() + QPoint(1, 1);
  auto shown = [&] { return form.grab().toImage().pixel(corner); };
  EXPECT_EQ(shown(), FaceColour(corner.x(), corner.y()));
  Choose(form, Speed::Paused);
  EXPECT_NE(shown(), FaceColour(corner.x(), corner.y()));
  EXPECT_EQ(form.windowTitle(), "Plenix");
  Choose(form, Speed::Normal);
  EXPECT_EQ(shown(), FaceColour(corner.x(), corner.y()));
}

}  // namespace
}  // namespace gui_test
