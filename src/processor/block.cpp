#include "processor/block.h"

#include "processor/operands.h"
