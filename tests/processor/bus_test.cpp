/*
 * Checks what single addresses give through ReadPointer and WritePointer, how segment and offset
 * combine into a physical address, and the little-endian helpers. The bus cases start from
 * EnterBaseState and look at the byte behind the returned pointer or at what the lookup leaves in
 * Cpu and Port.
 */
#include <gtest/gtest.h>

#include "frontend/machine.h"
#include "peripherals/port.h"
#include "processor/bus.h"

namespace {

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterBaseState(); }
};

TEST_F(BusTest, UnmappedReadsOpenBusAndDropsWrites) {
  EXPECT_EQ(*ReadPointer(0x10000), 0xFF);
  *WritePointer(0x10000) = 0x12;
  // The write went elsewhere: the shared open-bus byte must stay 0xFF.
  EXPECT_EQ(*ReadPointer(0x10000), 0xFF);
}

TEST_F(BusTest, RomIgnoresWritesRamKeepsThem) {
  *WritePointer(0x00C00) = 0x12;
  EXPECT_EQ(*ReadPointer(0x00C00), 0xFF);
  *WritePointer(0x16000) = 0x12;
  EXPECT_EQ(*ReadPointer(0x16000), 0x12);
}

TEST_F(BusTest, StrobeWindowLatchesWritesAndReadsOpenBus) {
  *WritePointer(0x38123) = 0x5A;
  EXPECT_EQ(Port.StrobeLatch, 0x5A);
  EXPECT_EQ(*ReadPointer(0x38123), 0xFF);
}

TEST_F(BusTest, WideRegionReportsItsWidth) {
  ReadPointer(0x00100);
  EXPECT_EQ(Cpu.LastReadWide, 1);
  ReadPointer(0x16000);
  EXPECT_EQ(Cpu.LastReadWide, 0);
  // Sets the flag to 1 again, so the 0 below can only come from the window read.
  ReadPointer(0x00100);
  ReadPointer(0x3FFFF);  // an I/O window
  EXPECT_EQ(Cpu.LastReadWide, 0);
}

TEST_F(BusTest, CommonAreaMapsLowOffsetsToSegmentZero) {
  Cpu.IB = 0x40;
  // 0x3FFF is the last offset that loses its segment, 0x4000 the first that keeps it.
  EXPECT_EQ(PhysicalAddress(2, 0x3FFF), 0x03FFF);
  EXPECT_EQ(PhysicalAddress(2, 0x4000), 0x24000);
  Cpu.IB = 0x00;
  EXPECT_EQ(PhysicalAddress(2, 0x0000), 0x20000);
  EXPECT_EQ(PhysicalAddress(6, 0x0010), 0x20010);  // only two segment bits count
}

TEST_F(BusTest, RegionLookup) {
  EXPECT_EQ(RegionOf(0x15FFF), -1);
  EXPECT_EQ(RegionOf(0x16000), 2);
  EXPECT_EQ(RegionOf(0x30000), -1);
  EXPECT_EQ(RegionOf(0x00BFF), 0);
  EXPECT_EQ(RegionStart(1), 0x00C00);
  EXPECT_EQ(RegionEnd(3), 0x30000);
}

TEST(LittleEndian, StoreAndLoad) {
  uint8_t in[2] = {0x34, 0x12};
  EXPECT_EQ(LoadLE(in, 2), 0x1234u);
  EXPECT_EQ(LoadLE(in, 0), 0u);
  uint8_t out[3] = {0xAA, 0xAA, 0xAA};
  // The value fills two bytes; the third must become 0, not keep 0xAA.
  StoreLE(0x1234, out, 3);
  EXPECT_EQ(out[0], 0x34);
  EXPECT_EQ(out[1], 0x12);
  EXPECT_EQ(out[2], 0x00);
  StoreLE(0x1234, out, 0);
  EXPECT_EQ(out[0], 0x34);
}

}  // namespace
