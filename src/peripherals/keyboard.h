// Keyboard matrix (placeholder until the devices land).
#pragma once

struct KeyboardState {
  int MouseKey = 0;
  int HostKey = 0;
};

extern KeyboardState Keyboard;
