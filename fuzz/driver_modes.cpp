// The driver's ways of running the duties compared on any program: the
// quiet-step loop, which only sums the cycles of steps after which no duty
// would fire, plain and with a debugger's step observer that never stops
// the run, against the duties after every step. A break address that no PC
// can reach (PC has 16 bits) makes the driver take that last way with its
// own code. Any difference in the machine, tick by tick, is a fault.
//
// Input: the tick's budget, the number of ticks and the far end's send
// delay (three bytes), a key script of 16 bytes (a key pressed or released
// before each tick), then the program: the vector ROM's cells, then the
// byte-wide ROM from 00C00.
#include <algorithm>
#include <string>
#include <vector>

#include "frontend/comm.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "frontend/snapshot_file.h"
#include "fuzz_support.h"
#include "peripherals/comm_link.h"
#include "peripherals/dos.h"
#include "peripherals/keyboard.h"
#include "processor/bus.h"

namespace {

constexpr int32_t UnreachableBreakAddress = 0x10000;
constexpr int KeyScriptLength = 16;
constexpr int SecondEvery = 10;  // ticks between the second timer's calls

// The far end of the serial line: a byte whenever the send delay has run
// out, recording what the machine sends.
class Sender : public CommEndpoint {
 public:
  explicit Sender(int32_t delay) : delay_(delay) {}
  int NextSendByte() override {
    if (Comm.SendDelay > 0) return -1;
    Comm.SendDelay = delay_;
    return next_++;
  }
  void ReceiveByte(uint8_t byte) override { Received.push_back(byte); }
  std::vector<uint8_t> Received;

 private:
  int32_t delay_;
  uint8_t next_ = 0x41;
};

struct Setup {
  int32_t CyclesPerTick;
  int Ticks;
  int32_t SendDelay;
  std::string_view Keys;
  std::string_view Program;
};

void LoadProgram(std::string_view program) {
  const int32_t vectorBytes = RegionHostSize(0);
  std::copy_n(program.begin(), std::min<size_t>(program.size(), vectorBytes), Bus.MemoryMap[0].Host);
  if (program.size() > size_t(vectorBytes)) {
    program.remove_prefix(vectorBytes);
    std::copy_n(program.begin(), std::min<size_t>(program.size(), RegionHostSize(1)), Bus.MemoryMap[1].Host);
  }
}

// What the comparison leaves out: how the driver chose to run the duties.
void ForgetDutyMode(MachineSnapshot& s) {
  s.Driver.BreakAddress = -1;
  s.Driver.QuietCycles = 0;
  s.Driver.QuietLimit = -1;
}

struct Run {
  std::vector<MachineSnapshot> Ticks;
  std::vector<uint8_t> Received;
};

enum class DutyMode { EveryStep, Quiet, Observed };
constexpr DutyMode ComparedModes[] = {DutyMode::Quiet, DutyMode::Observed};
constexpr const char* ModeNames[] = {"every step", "quiet", "observed"};

const StepObserver NeverStops{[] {}, [] { return false; }};

Run RunMachine(const Setup& setup, DutyMode mode) {
  EnterBaseState();
  Dos.DiskPath = fuzz::FreshDir("disk").string();
  LoadProgram(setup.Program);
  Driver.CyclesPerTick = setup.CyclesPerTick;
  if (mode == DutyMode::EveryStep) Driver.BreakAddress = UnreachableBreakAddress;
  SetStepObserver(mode == DutyMode::Observed ? &NeverStops : nullptr);
  Sender sender(setup.SendDelay);
  SetCommEndpoint(&sender);
  Run run;
  for (int tick = 0; tick < setup.Ticks; ++tick) {
    const uint8_t key = tick < int(setup.Keys.size()) ? uint8_t(setup.Keys[tick]) : 0;
    if (key & 0x80) MouseKeyDown(1 + (key & 0x7F) % LastMachineKey);
    else if (key & 0x40) MouseKeyUp();
    OnRunTimer();
    if (tick % SecondEvery == SecondEvery - 1) OnSecTimer();
    run.Ticks.push_back(CaptureMachine());
    ForgetDutyMode(run.Ticks.back());
  }
  SetCommEndpoint(nullptr);
  SetStepObserver(nullptr);
  run.Received = sender.Received;
  ResetProgramState();  // closes the drive's files
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  Setup setup;
  setup.CyclesPerTick = 1 + in.Byte() * 8;
  setup.Ticks = 1 + in.Byte() % 48;
  setup.SendDelay = in.Byte() * 4;
  setup.Keys = in.Take(KeyScriptLength);
  setup.Program = in.Rest();

  const Run every = RunMachine(setup, DutyMode::EveryStep);
  for (DutyMode mode : ComparedModes) {
    const Run other = RunMachine(setup, mode);
    const std::string name = ModeNames[int(mode)];
    for (int tick = 0; tick < setup.Ticks; ++tick) {
      if (other.Ticks[tick] == every.Ticks[tick]) continue;
      std::string diff;
      for (const std::string& line : DiffSnapshots(every.Ticks[tick], other.Ticks[tick])) diff += "\n  " + line;
      fuzz::Fail("after tick " + std::to_string(tick) + " the " + name + " run differs (every step | " + name + "):" +
                 diff);
    }
    fuzz::Check(every.Received == other.Received, "the " + name + " run sent different bytes");
  }
  return 0;
}
