/*
 * Holds the one device table, null until the devices fill it.
 */
#include "processor/device_lines.h"

DeviceLines CpuLines;
