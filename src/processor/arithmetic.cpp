#include "processor/arithmetic.h"

#include "processor/operands.h"
