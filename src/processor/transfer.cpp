#include "processor/transfer.h"

#include "processor/operands.h"
