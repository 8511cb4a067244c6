#include "peripherals/keyboard.h"

KeyboardState Keyboard;
