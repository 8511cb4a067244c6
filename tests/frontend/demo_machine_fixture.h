// The demo machine started in this process, as the main window starts it,
// in a fresh directory that is the current one while a test runs.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "frontend/firmware_screen.h"
#include "frontend/host_files.h"
#include "frontend/machine.h"
#include "frontend/driver.h"
#include "frontend/snapshot.h"
#include "frontend/startup.h"
#include "peripherals/keyboard.h"

// Host input applied at the start of a tick, as the front panel does.
using TickInputs = std::map<int64_t, std::function<void()>>;
// The machine just before a tick runs, its inputs made.
using TickStates = std::map<int64_t, MachineSnapshot>;

// Types a line on the host keyboard from the tick on: each character held
// 5 ticks and released for 5, then Enter.
inline void TypeLine(TickInputs& inputs, int64_t tick, const std::string& line) {
  for (char c : line) {
    inputs[tick] = [c] { HostKeyPress(c); };
    inputs[tick + 5] = [] { HostKeyUp(); };
    tick += 10;
  }
  inputs[tick] = [] { HostKeyDown(HostKeyId::Enter); };
  inputs[tick + 5] = [] { HostKeyUp(); };
}

// Runs ticks up to (not including) tick `end`, the second timer after every
// hundredth, noting the machine before the ticks asked for.
inline void RunUntil(int64_t end, const TickInputs& inputs, const std::set<int64_t>& note = {},
                     TickStates* states = nullptr) {
  while (Driver.TickCount < end) {
    if (auto input = inputs.find(Driver.TickCount); input != inputs.end()) input->second();
    if (note.count(Driver.TickCount)) (*states)[Driver.TickCount] = CaptureMachine();
    OnRunTimer();
    if (Driver.TickCount % 100 == 0) OnSecTimer();
  }
}

class DemoMachineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = host_files::MakeTempDir("dravik-demo");
    ASSERT_FALSE(dir.empty());
    firmware_screen::MakeMachine(dir);
    saved = std::filesystem::current_path();
    std::filesystem::current_path(dir);
    ResetProgramState();
    StartupCreate((dir / "dravik").string());
    StartupShow();
  }
  void TearDown() override {
    StartupClose(ImageSaving::Discard);
    ResetProgramState();
    std::filesystem::current_path(saved);
    std::filesystem::remove_all(dir);
  }

  std::filesystem::path dir, saved;
};
