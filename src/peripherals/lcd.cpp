#include "peripherals/lcd.h"

LcdState Lcd;

void LcdReset() {}
