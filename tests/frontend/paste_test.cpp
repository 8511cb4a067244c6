/*
 * Drives PasteTyper tick by tick and checks which machine key the host source holds after each
 * one. Start turns the text into keys, presses the first at once and returns the number of
 * characters it had to skip; later calls of Tick release and press in turn until Typing is false.
 * TickAndRead plays the main window's part, giving the typer a turn only for ticks in which the
 * machine runs.
 */
#include "frontend/paste.h"

#include <gtest/gtest.h>

#include <vector>

#include "frontend/driver.h"
#include "frontend/machine.h"
#include "peripherals/keyboard.h"
#include "processor/cpu_state.h"

namespace {

class PasteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    HostBindings = DefaultKeyBindings();
    Cpu.Halted = true;
  }

  // One run tick as the main window makes it, then the typer's turn.
  int TickAndRead() {
    // Asked before OnRunTimer, because the answer concerns the tick which that call is about to
    // make.
    bool runs = MachineRunsNextTick();
    OnRunTimer();
    if (runs) typer_.Tick();
    return PendingSourceKey(KeySource::Host);
  }

  static int KeyOf(char c) { return MachineKeyBoundTo(DefaultKeyBindings(), HostKey::Character(c)); }

  PasteTyper typer_;
};

constexpr int Enter = 81;

TEST_F(PasteTest, EachKeyIsHeldAndLeftUpForItsTicks) {
  EXPECT_EQ(typer_.Start("AB\nc", {2, 1}), 0);
  EXPECT_EQ(PendingSourceKey(KeySource::Host), KeyOf('A'));  // the first key goes down at once
  EXPECT_EQ(typer_.KeysLeft(), 4u);
  std::vector<int> seen;
  while (typer_.Typing()) seen.push_back(TickAndRead());
  int a = KeyOf('A'), b = KeyOf('B'), c = KeyOf('C');
  // With 2 ticks down and 1 up, A is seen only once, since it already went down in Start; B, Enter
  // and C are seen twice. The small c presses the same key as C.
  EXPECT_EQ(seen, (std::vector<int>{a, 0, b, b, 0, Enter, Enter, 0, c, c, 0}));
  EXPECT_EQ(TickAndRead(), 0);
}

TEST_F(PasteTest, LineEndsAreEnterAndKeylessCharactersAreCounted) {
  // CR LF, CR and LF are one Enter each; é (two bytes), the tab, ~ and { have no key.
  EXPECT_EQ(typer_.Start("A\r\nB\rC\n\xC3\xA9\t~{", {1, 1}), 4);
  EXPECT_EQ(typer_.Skipped(), 4);
  EXPECT_EQ(typer_.KeysLeft(), 6u);
  // The first key is down before any tick, so it is read here or the loop would miss it.
  std::vector<int> pressed{PendingSourceKey(KeySource::Host)};
  while (typer_.Typing())
    if (int key = TickAndRead(); key != NoKey) pressed.push_back(key);
  EXPECT_EQ(pressed, (std::vector<int>{KeyOf('A'), Enter, KeyOf('B'), Enter, KeyOf('C'), Enter}));
}

TEST_F(PasteTest, CancelLetsGoOfTheKeyAndDropsTheRest) {
  typer_.Start("HELLO", {5, 5});
  TickAndRead();
  ASSERT_EQ(PendingSourceKey(KeySource::Host), KeyOf('H'));
  typer_.Cancel();
  EXPECT_FALSE(typer_.Typing());
  EXPECT_EQ(typer_.KeysLeft(), 0u);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(TickAndRead(), NoKey);
}

TEST_F(PasteTest, TicksInWhichTheMachineDoesNotRunDoNotCount) {
  typer_.Start("AB", {1, 1});
  Driver.BreakFlag = true;
  for (int i = 0; i < 10; ++i) EXPECT_EQ(TickAndRead(), KeyOf('A'));
  Driver.BreakFlag = false;
  Driver.ResumeDelay = 3;
  for (int i = 0; i < 3; ++i) EXPECT_EQ(TickAndRead(), KeyOf('A'));
  EXPECT_EQ(TickAndRead(), NoKey);
  EXPECT_EQ(TickAndRead(), KeyOf('B'));
}

TEST_F(PasteTest, PaceIsBroughtIntoRangeAndAReboundEnterIsFollowed) {
  ClearKey(HostBindings, Enter);  // no host key presses ENTER any more
  // Both 0 and -4 are raised to 1 tick. The line end counts as skipped, because Enter has no host
  // key now.
  EXPECT_EQ(typer_.Start("A\nB", {0, -4}), 1);
  std::vector<int> seen;
  while (typer_.Typing()) seen.push_back(TickAndRead());
  EXPECT_EQ(seen, (std::vector<int>{0, KeyOf('B'), 0}));
  typer_.Start("A", {1000, 1});
  int held = 0;
  while (TickAndRead() == KeyOf('A')) ++held;
  // 1000 is cut to MaxPasteTicks. The loop reads only after a tick, so it counts one less.
  EXPECT_EQ(held, MaxPasteTicks - 1);
}

TEST_F(PasteTest, AnEmptyTextTypesNothing) {
  EXPECT_EQ(typer_.Start("", {}), 0);
  EXPECT_FALSE(typer_.Typing());
  EXPECT_EQ(PendingSourceKey(KeySource::Host), NoKey);
}

}  // namespace
