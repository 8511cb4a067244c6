// LCD controller (placeholder until the devices land).
#pragma once
#include <cstdint>

struct LcdState {
  uint8_t LcdControl = 0;
};

extern LcdState Lcd;

void LcdReset();
