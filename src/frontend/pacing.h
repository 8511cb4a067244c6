// The speed of the emulation: how many run-timer ticks one event of the
// host's timer runs, and what paces the one-second duty.
//
// At 1 x one event runs one tick and the second comes from the host's own
// one-second timer, as the machine always ran. At the other speeds an
// event runs the speed's ticks (as many as fit, when fastest) within a
// budget of host time, so the window stays responsive, and the second is
// made every TicksPerSecond-th tick of the driver's tick counter: the
// clock, the LCD timer, the serial bit times and the transfer window's
// delays all keep emulated time, whatever the host manages.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

enum class Speed { Paused, Normal, Double, Quadruple, Tenfold, Fastest };

struct SpeedEntry {
  Speed Mode;
  const char* Name;  // on the command line and in the settings
  int Ticks;         // ticks per timer event; 0 none, FastestTicks as many as fit
};

inline constexpr int FastestTicks = -1;

inline constexpr std::array<SpeedEntry, 6> Speeds{{
    {Speed::Paused, "pause", 0},
    {Speed::Normal, "1", 1},
    {Speed::Double, "2", 2},
    {Speed::Quadruple, "4", 4},
    {Speed::Tenfold, "10", 10},
    {Speed::Fastest, "max", FastestTicks},
}};

const SpeedEntry& SpeedOf(Speed mode);
std::optional<Speed> SpeedNamed(std::string_view name);

// Host time a timer event may spend on ticks, in microseconds.
inline constexpr int64_t TickedBudget = 8000;    // at 2 x, 4 x and 10 x (of a 10 ms interval)
inline constexpr int64_t FastestBudget = 10000;  // fastest, with a timer that fires when idle
// Host time over which the achieved factor is measured.
inline constexpr int64_t FactorPeriod = 500000;

class Pacer {
 public:
  using HostClock = std::function<int64_t()>;  // steady host time in microseconds

  explicit Pacer(HostClock clock = SteadyMicroseconds);

  void SetSpeed(Speed mode);
  Speed Mode() const { return mode_; }
  // Whether the host's one-second timer advances TM (at 1 x only).
  bool HostSeconds() const { return mode_ == Speed::Normal; }
  // Whether the run timer runs at all (not while paused).
  bool Running() const { return mode_ != Speed::Paused; }
  // The run timer's interval: the driver's 10 ms, or 0 (whenever idle) when
  // fastest and the machine runs.
  int TimerInterval() const;

  // One event of the run timer: OnRunTimer for each granted tick, the
  // second's duty where the tick counter calls for it, and afterTick after
  // each tick in which the machine ran. Returns the ticks run.
  int RunEvent(const std::function<void()>& afterTick = nullptr);

  // Emulated time over host time in the last measuring period; 0 until
  // one has passed at this speed.
  double AchievedFactor() const { return achieved_; }

  static int64_t SteadyMicroseconds();

 private:
  void Measure(int ticks);

  HostClock clock_;
  Speed mode_ = Speed::Normal;
  int64_t periodStart_ = 0;
  int64_t periodTicks_ = 0;
  double achieved_ = 0;
};

// The small caption the main window lays over the face: empty at 1 x.
std::string SpeedCaption(Speed mode, double achieved);
