#include "processor/special.h"

#include "processor/operands.h"
