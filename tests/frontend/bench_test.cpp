// The benchmark's workload does the work it claims: its statements compute
// the right product, copy the line and take the LCD timer interrupt.
#include <gtest/gtest.h>

#include <string>

#include "debugger/asm_file.h"
#include "frontend/driver.h"
#include "frontend/machine.h"
#include "frontend/startup.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "frontend/host_files.h"

namespace {

std::string WorkloadText() { return host_files::ReadText(std::string(DRAVIK_TEST_DATA) + "/../bench/workload.asm"); }

uint8_t Ram(uint16_t offset) { return *ReadPointer(PhysicalAddress(1, offset)); }

TEST(BenchWorkload, StatementsMultiplyCopyAndTakeTheLcdInterrupt) {
  ResetProgramState();
  StartupCreate("", ImageSource::None);
  AsmProgram program = AssembleProgram(WorkloadText());
  ASSERT_TRUE(program.Errors.empty()) << program.Errors.front().Line << ": " << program.Errors.front().Text;
  std::vector<AsmMessage> errors;
  ASSERT_TRUE(StoreProgram(program, errors));
  StartupShow();
  for (int tick = 0; tick < 100; ++tick) OnRunTimer();

  // A = 12345678 x 1234567 = 15241566651426, stored low byte first at &H7200.
  const uint8_t product[8] = {0x26, 0x14, 0x65, 0x66, 0x15, 0x24, 0x15, 0x00};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Ram(uint16_t(0x7200 + i)), product[i]) << i;
  const std::string text = "PRINPRINT A:";
  for (size_t i = 0; i < 16; ++i) EXPECT_EQ(Ram(uint16_t(0x7400 + i)), Ram(uint16_t(0x7000 + i))) << i;
  for (size_t i = 0; i < text.size(); ++i) EXPECT_EQ(Ram(uint16_t(0x7000 + i)), text[i]) << i;
  EXPECT_GT(Cpu.Reg[1], 0) << "no LCD timer interrupt was taken";
}

}  // namespace
