// The device windows as the machine registers them, and the watch flags
// that take pages out of the fast tables.
#include <gtest/gtest.h>

#include "frontend/machine.h"
#include "peripherals/port.h"
#include "processor/bus.h"

namespace {

class BusWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override { EnterBaseState(); }
};

TEST_F(BusWindowsTest, WithoutDevicesTheWindowsAreOpenBusAndSink) {
  ClearIoWindows();
  EXPECT_EQ(ReadPointer(0x30002), Bus.OpenBus);
  EXPECT_EQ(WritePointer(0x38123), &Bus.WriteSink);
  EXPECT_EQ(WritePointer(0x3FFFC), &Bus.WriteSink);
  ConnectDevices();
  EXPECT_EQ(WritePointer(0x38123), &Port.StrobeLatch);
  EXPECT_NE(WritePointer(0x3FFFC), &Port.StrobeLatch) << "the drive's window comes before the strobe's";
  EXPECT_EQ(Bus.WindowCount, 3);
  EXPECT_EQ(Bus.Windows[0].Owner, Device::Serial);
}

TEST_F(BusWindowsTest, AWatchedPageTakesTheFullLookupAndReportsOnlyWhileArmed) {
  static std::vector<BusAccess> seen;
  seen.clear();
  Bus.OnWatch = [](const BusAccess& a) { seen.push_back(a); };
  Bus.WatchPages[0x16000 >> PageBits] = WatchWrite;
  Bus.WatchDevices[int(Device::Port)] = WatchWrite;
  MapPages();
  EXPECT_EQ(Bus.WritePages[0x16000 >> PageBits].Host, nullptr);
  EXPECT_NE(Bus.ReadPages[0x16000 >> PageBits].Host, nullptr);
  *WritePointer(0x16005) = 1;  // not armed: the debugger's own access
  EXPECT_TRUE(seen.empty());
  Bus.WatchArmed = true;
  *WritePointer(0x16005) = 2;
  ReadPointer(0x16005);  // a read: the page watches writes only
  *WritePointer(0x38000) = 3;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].Address, 0x16005);
  EXPECT_TRUE(seen[0].Write);
  EXPECT_EQ(seen[0].Window, -1);
  EXPECT_EQ(seen[1].Window, int(Device::Port));
  EXPECT_EQ(Port.StrobeLatch, 3);
  EXPECT_EQ(*ReadPointer(0x16005), 2);
}

}  // namespace
