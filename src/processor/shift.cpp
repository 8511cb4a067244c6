#include "processor/shift.h"

#include "processor/operands.h"
