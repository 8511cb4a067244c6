/*
 * Turns host timer events into run-timer ticks and measures the speed reached. RunEvent takes the
 * tick count from the speed table, runs ticks within a host-time budget and passes their number to
 * Measure. SetSpeed restarts the measurement, so ticks of two speeds never mix.
 */
#include "frontend/pacing.h"

#include <chrono>
#include <cstdio>

#include "frontend/driver.h"

const SpeedEntry& SpeedOf(Speed mode) {
  for (const SpeedEntry& e : Speeds)
    if (e.Mode == mode) return e;
  // Reached only for a value missing from the table; entry 1 is the 1 x speed.
  return Speeds[1];
}

std::optional<Speed> SpeedNamed(std::string_view name) {
  for (const SpeedEntry& e : Speeds)
    if (name == e.Name) return e.Mode;
  return std::nullopt;
}

int64_t Pacer::SteadyMicroseconds() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Pacer::Pacer(HostClock clock) : clock_(std::move(clock)) {}

void Pacer::SetSpeed(Speed mode) {
  mode_ = mode;
  periodStart_ = clock_();
  periodTicks_ = 0;
  achieved_ = 0;
}

// While the debugger holds the machine, ticks run nothing: they come one
// an interval, so that its seconds pass as at 1 x and the host is not kept busy.
int Pacer::TimerInterval() const { return mode_ == Speed::Fastest && !Driver.BreakFlag ? 0 : RunTimerInterval; }

int Pacer::RunEvent(const std::function<void()>& afterTick) {
  const int speedTicks = SpeedOf(mode_).Ticks;
  // A held machine gets one tick even at 10 x or fastest, but paused stays at 0.
  const int granted = Driver.BreakFlag && speedTicks != 0 ? 1 : speedTicks;
  if (granted == 0) return 0;
  const int64_t start = clock_();
  const int64_t budget = granted == FastestTicks ? FastestBudget : TickedBudget;
  int ticks = 0;
  // One tick always runs; more only while the budget lasts.
  do {
    // Asked before the tick, so that the answer is about this tick and not the next.
    const bool machineRuns = MachineRunsNextTick();
    OnRunTimer();
    if (!HostSeconds() && Driver.TicksPerSecond > 0 && Driver.TickCount % Driver.TicksPerSecond == 0) OnSecTimer();
    if (afterTick && machineRuns) afterTick();
    ++ticks;
  } while ((granted == FastestTicks || ticks < granted) && clock_() - start < budget);
  Measure(ticks);
  return ticks;
}

void Pacer::Measure(int ticks) {
  periodTicks_ += ticks;
  const int64_t elapsed = clock_() - periodStart_;
  if (elapsed < FactorPeriod) return;
  // Ticks times milliseconds times 1000 gives emulated microseconds: 100 ticks of 10 ms in 500000
  // host microseconds make 2.0.
  achieved_ = double(periodTicks_) * RunTimerInterval * 1000 / double(elapsed);
  periodStart_ += elapsed;
  periodTicks_ = 0;
}

std::string SpeedCaption(Speed mode, double achieved) {
  switch (mode) {
    case Speed::Normal: return "";
    case Speed::Paused: return "Paused";
    case Speed::Fastest: {
      if (achieved <= 0) return "Fast";
      char text[32];
      std::snprintf(text, sizeof text, "Fast %.1f\xC3\x97", achieved);
      return text;
    }
    default: return std::string(SpeedOf(mode).Name) + "\xC3\x97";
  }
}
