// The bus's page lookup must serve every address as the full lookup in
// table order does: at page and region edges, the common area, I/O windows.
#include <gtest/gtest.h>

#include "frontend/machine.h"
#include "peripherals/port.h"
#include "processor/bus.h"

namespace {

class BusPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    // Every byte of every region holds a value derived from its address.
    for (int r = 0; r < RegionCount; ++r)
      for (int32_t i = 0; i < RegionHostSize(r); ++i) Bus.MemoryMap[r].Host[i] = uint8_t(i * 13 + r);
  }
  static uint8_t Byte(int32_t address) { return *LookUpReadPointer(address); }
  void Fetch(uint8_t segment, uint16_t pc) {
    Cpu.UaLatch = segment;
    Cpu.UA = segment;
    Cpu.PC = pc;
    FetchInstruction();
  }
};

TEST_F(BusPagesTest, EveryAddressReadsAndWritesAsTheFullLookup) {
  for (int32_t a = 0; a < AddressSpaceEnd; ++a) {
    if ((a & 0xFFFF0) == 0x30000 || (a & 0xFFFFC) == 0x3FFFC) continue;  // hooks, below
    ASSERT_EQ(ReadPointer(a), LookUpReadPointer(a)) << std::hex << a;
    ASSERT_EQ(WritePointer(a), LookUpWritePointer(a)) << std::hex << a;
  }
}

struct FetchCase {
  uint8_t ib, segment;
  uint16_t pc;
  int32_t addresses[4];  // physical address of each prefetch byte (byte-wide)
};

TEST_F(BusPagesTest, ByteWidePrefetchAcrossPagesWrapsAndTheCommonArea) {
  const FetchCase cases[] = {
      {0x00, 0, 0x13FE, {0x013FE, 0x013FF, 0x01400, 0x01401}},  // page boundary
      {0x00, 0, 0x13FC, {0x013FC, 0x013FD, 0x013FE, 0x013FF}},
      {0x00, 2, 0xFFFE, {0x2FFFE, 0x2FFFF, 0x20000, 0x20001}},  // 16-bit wrap
      {0x40, 2, 0x3FFE, {0x03FFE, 0x03FFF, 0x24000, 0x24001}},  // common area
      {0x00, 1, 0x5FFE, {0x15FFE, 0x15FFF, 0x16000, 0x16001}},  // open bus into RAM
  };
  for (const FetchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << "segment " << int(c.segment) << " PC " << c.pc);
    Cpu.IB = c.ib;
    Fetch(c.segment, c.pc);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Cpu.Prefetch[i], Byte(c.addresses[i])) << i;
    EXPECT_EQ(Cpu.PrefetchWide, 0);
    EXPECT_EQ(Cpu.LastReadWide, RegionOf(c.addresses[3]) >= 0 ? Bus.MemoryMap[RegionOf(c.addresses[3])].Shift : 0);
    EXPECT_EQ(Cpu.PC, uint16_t(c.pc + 1));
  }
}

// A fetch from the span of fast pages kept from the last fetch gives what
// the bus gives byte by byte, whatever span the previous fetch left: PCs in
// order reuse it, PCs far apart make it anew, a change of segment or common
// area passes it by.
TEST_F(BusPagesTest, FetchesFromTheSpanMatchTheBusByteByByte) {
  struct Fetched {
    uint8_t Bytes[4];
    int Wide, LastReadWide;
    uint16_t Pc;
    int32_t Cycles;
    bool operator==(const Fetched&) const = default;
  };
  auto fetched = [] {
    return Fetched{{Cpu.Prefetch[0], Cpu.Prefetch[1], Cpu.Prefetch[2], Cpu.Prefetch[3]},
                   Cpu.PrefetchWide, Cpu.LastReadWide, Cpu.PC, Cpu.StepCycles};
  };
  auto throughBus = [&](uint8_t segment, uint16_t pc) {
    Cpu.PC = pc;
    FetchThroughBus(segment);
    Fetched f = fetched();
    f.Pc = uint16_t(pc + (f.Wide ? 0 : 1));
    f.Cycles = f.Wide ? CellFetchCycles : ByteFetchCycles;
    return f;
  };
  // Device windows have hooks that change their device: left to the cases above.
  auto reachesHook = [](uint8_t segment, uint16_t pc) {
    for (int i = 0; i < 4; ++i)
      if (!Bus.FetchPages[PhysicalAddress(segment, uint16_t(pc + i)) >> PageBits].Host) return true;
    return false;
  };
  int compared = 0;
  for (uint8_t ib : {0x00, 0x40, 0xC0})
    for (uint8_t segment = 0; segment < 4; ++segment)
      for (uint32_t stride : {1u, 40503u}) {
        Cpu.IB = ib;
        for (uint32_t i = 0; i < 0x10000; ++i) {
          const auto pc = uint16_t(i * stride);
          if (reachesHook(segment, pc)) continue;
          const Fetched expected = throughBus(segment, pc);
          Fetch(segment, pc);
          ASSERT_EQ(fetched(), expected) << std::hex << "IB " << int(ib) << " segment " << int(segment) << " PC " << pc;
          ++compared;
        }
      }
  EXPECT_GT(compared, 1000000);
}

uint8_t hookedByte = 0xA5;
int hookReads = 0;
uint8_t* CountedRead(int32_t) {
  ++hookReads;
  return &hookedByte;
}

// A device window registered over code that was fetched before is reached
// by the next fetch there: the span of the earlier fetch is not used.
TEST_F(BusPagesTest, AWindowRegisteredOverFetchedCodeIsReachedByTheNextFetch) {
  Fetch(0, 0x1000);
  ASSERT_TRUE(RegisterIoWindow({Device::Port, 0x3FC00, 0x01000, 0, -1, CountedRead, nullptr}));
  hookReads = 0;
  Fetch(0, 0x1000);
  EXPECT_EQ(hookReads, 4);
  EXPECT_EQ(Cpu.Prefetch[0], hookedByte);
}

TEST_F(BusPagesTest, WidePrefetchTakesTwoCellsAndMayLeaveTheRegion) {
  Fetch(0, 0x0100);
  const uint8_t* cell = LookUpReadPointer(0x0100);
  const uint8_t* next = LookUpReadPointer(0x0101);
  EXPECT_EQ(Cpu.Prefetch[0], cell[0]);
  EXPECT_EQ(Cpu.Prefetch[1], cell[1]);
  EXPECT_EQ(Cpu.Prefetch[2], next[0]);
  EXPECT_EQ(Cpu.Prefetch[3], next[1]);
  EXPECT_EQ(Cpu.PrefetchWide, 1);
  EXPECT_EQ(Cpu.LastReadWide, 1);

  Fetch(0, 0x0BFF);  // the last cell; the second comes from byte-wide ROM
  EXPECT_EQ(Cpu.Prefetch[0], LookUpReadPointer(0x0BFF)[0]);
  EXPECT_EQ(Cpu.Prefetch[2], Byte(0x0C00));
  EXPECT_EQ(Cpu.Prefetch[3], Byte(0x0C01));
  EXPECT_EQ(Cpu.PrefetchWide, 1);
  EXPECT_EQ(Cpu.LastReadWide, 0);
}

TEST_F(BusPagesTest, FetchFromTheSerialWindowGoesThroughItsHook) {
  Cpu.KY = 0x0400;
  Fetch(3, 0x0000);  // reads serial registers 0-3; reading register 2 raises KY bit 11
  EXPECT_EQ(Cpu.KY & 0x0800, 0x0800);
  EXPECT_EQ(Cpu.Prefetch[3], Uart.ReadRegs[3]);
}

// StartHandler restates what every handler starts from: the operand
// position 1 and only the opcode byte's cycles. Each way of fetching must
// leave exactly that.
TEST_F(BusPagesTest, EveryFetchLeavesWhatHandlersStartFrom) {
  struct Start {
    const char* what;
    uint8_t segment;
    uint16_t pc;
  };
  const Start starts[] = {
      {"byte-wide page", 0, 0x1000},
      {"end of a byte-wide page", 0, 0x13FE},
      {"wide cell", 0, 0x0100},
      {"last wide cell", 0, 0x0BFF},
      {"serial window", 3, 0x0000},
  };
  for (const Start& s : starts) {
    SCOPED_TRACE(s.what);
    Cpu.StepCycles = 99;  // what the previous step left
    Fetch(s.segment, s.pc);
    EXPECT_EQ(Cpu.PrefetchPos, 1);
    EXPECT_EQ(Cpu.StepCycles, Cpu.PrefetchWide ? CellFetchCycles : ByteFetchCycles);
  }
}

TEST_F(BusPagesTest, StrobeAndDriveWindowsKeepTheirWrites) {
  *WritePointer(0x3FFFB) = 0x5A;
  EXPECT_EQ(Port.StrobeLatch, 0x5A);
  EXPECT_EQ(WritePointer(0x3FFFC), LookUpWritePointer(0x3FFFC));
}

TEST_F(BusPagesTest, FreedRegionsReadAsOpenBus) {
  FreeRegions();
  EXPECT_EQ(*ReadPointer(0x16000), 0xFF);
  EXPECT_EQ(ReadPointer(0x00000), Bus.OpenBus);
  EXPECT_EQ(WritePointer(0x16000), &Bus.WriteSink);
  Cpu.PC = 0x0C00;
  Cpu.UaLatch = 0;
  FetchInstruction();
  EXPECT_EQ(Cpu.Prefetch[0], 0xFF);
}

}  // namespace
