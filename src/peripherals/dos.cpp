#include "peripherals/dos.h"

DosState Dos;
