// The driver sums the cycles of steps after which no duty would do more than
// count down; these tests hold it to the plain rule, RunStepDuties after
// every step, on a program that keeps every timed source and setting busy.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "debugger/asm_file.h"
#include "frontend/comm.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "peripherals/comm_link.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// Interrupt handlers count into $10 (LCD timer), $12 (level input), $13
// (clock) and $14 (edge input), keeping the flags in $20. The main
// loop switches the LCD timer (period 256 cycles) on and off, the clock
// between its rates, the processor between its speeds and, every eight
// rounds, the serial bit time between 94 and 12133 cycles; it selects the
// requesting level of the level input (whose handler deselects it every
// fourth time), reads the keys and transmits and receives, a received byte
// lowering KY bit 11 for the edge input. IX addresses the serial registers
// in segment 3; the stack lies in segment 1.
constexpr const char* BusyProgram = R"(
        wide
        org &H00000
        jp main
        org &H00032
        jp lcd_tick
        org &H00052
        jp level
        org &H00062
        jp clock
        org &H00072
        jp edge

        bytewide
        org &H00C00
main:   pst ua,&H74
        pre ss,&H8000
        pre ix,&H0000
        psr sx,0
        ld $0,&H00
        ld $7,&H1C
        st $7,(ix+0)            ; 94 cycles a bit, 9 bits a frame
        ld $1,&H03
        st $1,(ix+1)            ; transmitter and receiver on
        ld $1,&H01
        st $1,(ix+2)            ; a received byte lowers KY bit 11
        pst ie,&HF8             ; every source enabled, low level, falling edge
        ppo &HC7
        stl &H7D                ; LCD timer period 256 cycles
loop:   ppo &HC0                ; LCD timer on
        ld $2,&H20
wait1:  sb $2,&H01
        jr nz,wait1
        st $3,(ix+3)            ; transmit
        pst ia,&H40             ; fine clock rate
        gre ky,$6               ; the keys
        ld $2,&H07
wait2:  sb $2,&H01
        jr nz,wait2
        ppo &H80                ; LCD timer off
        pst ia,&H00             ; coarse clock rate
        ld $4,(ix+2)            ; the received byte, acknowledged
        ad $3,$4
        slw
        ld $2,&H03
wait3:  sb $2,&H01
        jr nz,wait3
        fst
        ad $8,&H20
        jr nz,same_rate
        xr $7,&HE0
        st $7,(ix+0)            ; 94 and 12133 cycles a bit, eight rounds each
same_rate:
        pst ie,&HF9             ; the high level requests
        jp loop

lcd_tick:
        gfl $20                 ; the handlers keep the interrupted flags
        ad $10,&H01
        pfl $20
        rtni
level:  gfl $20                 ; the level stays selected three times in four
        ad $12,&H01
        ld $21,$12
        an $21,&H03
        jr nz,level_done
        pst ie,&HF8
level_done:
        pfl $20
        rtni
clock:  gfl $20
        ad $13,&H01
        pfl $20
        rtni
edge:   gfl $20
        ad $14,&H01
        pfl $20
        rtni
)";

// The far end: a byte whenever the send delay has run out, which then
// starts again, as the serial transfer does; records what the machine sends.
class DelayedSender : public CommEndpoint {
 public:
  int NextSendByte() override {
    if (Comm.SendDelay > 0) return -1;
    Comm.SendDelay = 150;
    return next_++;
  }
  void ReceiveByte(uint8_t byte) override { Received.push_back(byte); }
  std::vector<uint8_t> Received;

 private:
  uint8_t next_ = 0x30;
};

// Everything that the duties touch or that depends on when they fired.
struct MachineState {
  CpuState Cpu;
  LcdState Lcd;
  UartState Uart;
  int32_t ClockCounter;
  int32_t SendDelay;
  int32_t TickBudget;
  uint64_t CyclesRun;
  uint64_t InstructionsRun;
  std::vector<uint8_t> Received;
  bool operator==(const MachineState&) const = default;
};

MachineState CurrentState(const DelayedSender& sender) {
  return {Cpu, Lcd, Uart, Driver.ClockCounter, Comm.SendDelay, Cycle.TickBudget, Cycle.CyclesRun,
          Cycle.InstructionsRun, sender.Received};
}

// The plain rule the driver's ticks must match.
void ReferenceTick() {
  Cycle.TickBudget += Driver.CyclesPerTick;
  while (Cycle.TickBudget > 0) {
    int32_t c = CpuStep();
    Cycle.TickBudget -= c;
    RunStepDuties(c);
  }
}

// The program as written, or with the keys owning source 0x08 (IA bit 7)
// and the edge input requesting on the rising edge (IE bit 1).
struct ProgramVariant {
  const char* name;
  bool keysOwnSource08;
  bool risingEdge;
};

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

std::string VariantProgram(const ProgramVariant& v) {
  std::string text = BusyProgram;
  if (v.keysOwnSource08) {
    text = ReplaceAll(text, "pst ia,&H40", "pst ia,&HC0");
    text = ReplaceAll(text, "pst ia,&H00", "pst ia,&H80");
  }
  if (v.risingEdge) {
    text = ReplaceAll(text, "pst ie,&HF8", "pst ie,&HFA");
    text = ReplaceAll(text, "pst ie,&HF9", "pst ie,&HFB");
  }
  return text;
}

class DriverDutiesTest : public ::testing::TestWithParam<ProgramVariant> {
 protected:
  void SetUp() override {
    EnterBaseState();
    AsmProgram program = AssembleProgram(VariantProgram(GetParam()));
    ASSERT_TRUE(program.Errors.empty()) << program.Errors[0].Line << ": " << program.Errors[0].Text;
    std::vector<AsmMessage> errors;
    ASSERT_TRUE(StoreProgram(program, errors));
    Driver.CyclesPerTick = 101;  // ticks end at ever different places of the loop
    Driver.TicksPerSecond = 1000;
    sender = DelayedSender{};
    SetCommEndpoint(&sender);
  }
  void TearDown() override { SetCommEndpoint(nullptr); }

  // The states after each of the ticks; some ticks begin with a send delay
  // set from outside the run.
  template <typename Tick>
  std::vector<MachineState> Run(Tick tick, int ticks) {
    std::vector<MachineState> states;
    for (int i = 0; i < ticks; ++i) {
      if (i % 7 == 3) Comm.SendDelay = 40 + i % 300;
      tick();
      states.push_back(CurrentState(sender));
    }
    return states;
  }

  DelayedSender sender;
};

TEST_P(DriverDutiesTest, TicksMatchTheDutiesAfterEveryStep) {
  constexpr int Ticks = 10000;
  const std::vector<MachineState> expected = Run(ReferenceTick, Ticks);
  TearDown();
  SetUp();
  const std::vector<MachineState> actual = Run(OnRunTimer, Ticks);
  for (int i = 0; i < Ticks; ++i) ASSERT_TRUE(actual[i] == expected[i]) << "first difference after tick " << i;

  // The program did keep every source busy.
  const MachineState& last = actual.back();
  for (int r : {10, 12, 14}) EXPECT_GT(last.Cpu.Reg[r], 0) << "no interrupt counted in $" << r;
  // With the keys owning source 0x08 only the very first step's clock
  // request, made before the program set IA, is counted.
  if (GetParam().keysOwnSource08) EXPECT_EQ(last.Cpu.Reg[13], 1) << "the clock requested for the keys' source";
  else EXPECT_GT(last.Cpu.Reg[13], 0) << "no clock interrupt counted";
  EXPECT_GT(last.Received.size(), 10u);
  EXPECT_GT(last.Cpu.Reg[3], 0) << "no byte was received";
}

INSTANTIATE_TEST_SUITE_P(Variants, DriverDutiesTest,
                         ::testing::Values(ProgramVariant{"AsWritten", false, false},
                                           ProgramVariant{"KeysOwnSource08", true, false},
                                           ProgramVariant{"RisingEdge", false, true}),
                         [](const ::testing::TestParamInfo<ProgramVariant>& info) { return std::string(info.param.name); });

}  // namespace
