#include "frontend/pacing.h"

#include <gtest/gtest.h>

#include "frontend/driver.h"
#include "frontend/machine.h"
#include "processor/cpu_state.h"

namespace {

class PacingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    Cpu.Halted = true;
    Cpu.TM = 0;
  }

  // A host clock that moves on by step microseconds each time it is read.
  Pacer::HostClock Ticking(int64_t step) {
    return [this, step] { return now_ += step; };
  }

  int64_t now_ = 0;
};

struct SecondsCase {
  Speed Mode;
  int Events;
  int64_t ClockStep;  // host microseconds per reading of the clock
  int Ticks;          // run by all the events together
};

TEST_F(PacingTest, EmulatedSecondsFollowTheTicksAtEverySpeed) {
  for (SecondsCase c : {
           SecondsCase{Speed::Double, 150, 0, 300},
           SecondsCase{Speed::Quadruple, 75, 0, 300},
           SecondsCase{Speed::Tenfold, 30, 0, 300},
           SecondsCase{Speed::Tenfold, 30, 1000, 240},  // the budget ends each event after 8 ticks
           SecondsCase{Speed::Fastest, 30, 1000, 300},  // 10 ticks fit into each event's budget
           SecondsCase{Speed::Fastest, 3, 10, 3000},
           SecondsCase{Speed::Paused, 100, 0, 0},
       }) {
    SetUp();
    Pacer pacer(Ticking(c.ClockStep));
    pacer.SetSpeed(c.Mode);
    int ticks = 0;
    for (int i = 0; i < c.Events; ++i) ticks += pacer.RunEvent();
    EXPECT_EQ(ticks, c.Ticks) << SpeedOf(c.Mode).Name;
    EXPECT_EQ(Driver.TickCount, c.Ticks) << SpeedOf(c.Mode).Name;
    EXPECT_EQ(Cpu.TM, c.Ticks / 100) << SpeedOf(c.Mode).Name;
  }
}

TEST_F(PacingTest, OnlyOneTimesLeavesTheSecondsToTheHostTimer) {
  Pacer pacer(Ticking(0));
  EXPECT_TRUE(pacer.HostSeconds());
  for (int i = 0; i < 250; ++i) EXPECT_EQ(pacer.RunEvent(), 1);
  EXPECT_EQ(Cpu.TM, 0);
  for (Speed s : {Speed::Paused, Speed::Double, Speed::Fastest}) {
    pacer.SetSpeed(s);
    EXPECT_FALSE(pacer.HostSeconds());
  }
}

TEST_F(PacingTest, SecondsComeOnTheHundredthsOfTheTickCounterAfterASwitch) {
  Pacer pacer(Ticking(0));
  for (int i = 0; i < 150; ++i) pacer.RunEvent();  // at 1 x: the host timer's business
  pacer.SetSpeed(Speed::Tenfold);
  for (int i = 0; i < 4; ++i) pacer.RunEvent();  // ticks 151-190
  EXPECT_EQ(Cpu.TM, 0);
  pacer.RunEvent();  // ticks 191-200
  EXPECT_EQ(Cpu.TM, 1);
}

TEST_F(PacingTest, TheMinuteRequestFollowsTheTicks) {
  Pacer pacer(Ticking(0));
  pacer.SetSpeed(Speed::Tenfold);
  Cpu.TM = 59;
  for (int i = 0; i < 10; ++i) pacer.RunEvent();
  EXPECT_EQ(Cpu.TM, 64);  // the seconds back to 0, one minute on
}

TEST_F(PacingTest, WhileTheDebuggerHoldsTheMachineTicksComeOneAnInterval) {
  Pacer pacer(Ticking(0));
  pacer.SetSpeed(Speed::Fastest);
  Driver.BreakFlag = false;
  EXPECT_EQ(pacer.TimerInterval(), 0);
  Driver.BreakFlag = true;
  EXPECT_EQ(pacer.TimerInterval(), RunTimerInterval);
  EXPECT_EQ(pacer.RunEvent(), 1);
  pacer.SetSpeed(Speed::Paused);
  EXPECT_EQ(pacer.RunEvent(), 0);
  EXPECT_FALSE(pacer.Running());
}

TEST_F(PacingTest, AchievedFactorIsEmulatedOverHostTime) {
  Pacer pacer(Ticking(1000));  // each tick is seen to take a millisecond
  pacer.SetSpeed(Speed::Fastest);
  EXPECT_EQ(pacer.AchievedFactor(), 0);
  for (int i = 0; i < 60; ++i) pacer.RunEvent();
  // Each event runs 10 ticks, 100 ms of machine time, over 12 readings
  // of the clock: its start, one after each tick and the measurement.
  EXPECT_NEAR(pacer.AchievedFactor(), 100.0 / 12, 1e-9);
}

TEST(SpeedNames, RoundTripAndRejectTheRest) {
  for (const SpeedEntry& e : Speeds) EXPECT_EQ(SpeedNamed(e.Name), e.Mode);
  for (const char* bad : {"", "3", "fast", "MAX", "1x"}) EXPECT_FALSE(SpeedNamed(bad)) << bad;
}

TEST(SpeedCaptions, ShowTheSpeedAndTheAchievedFactorWhenFastest) {
  EXPECT_EQ(SpeedCaption(Speed::Normal, 0), "");
  EXPECT_EQ(SpeedCaption(Speed::Paused, 0), "Paused");
  EXPECT_EQ(SpeedCaption(Speed::Quadruple, 3.9), "4\xC3\x97");
  EXPECT_EQ(SpeedCaption(Speed::Fastest, 0), "Fast");
  EXPECT_EQ(SpeedCaption(Speed::Fastest, 37.26), "Fast 37.3\xC3\x97");
}

}  // namespace
