#include "processor/jump.h"

#include "processor/operands.h"
