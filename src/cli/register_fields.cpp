/*
 * Maps register names to accessors for the global Cpu and Port, so callers can read and write
 * registers by key through one constant table.
 */
#include "cli/register_fields.h"

#include "peripherals/port.h"
#include "processor/cpu_state.h"

namespace {

// The lambdas capture nothing and so convert to plain function pointers. The setter casts to the
// register's own type without checking Max, so callers must check the range first.
#define FIELD(key, max, lvalue) \
  RegisterField { key, max, [] { return int64_t(lvalue); }, [](int64_t v) { lvalue = decltype(lvalue)(v); } }

const RegisterField Fields[] = {
    FIELD("pc", 0xFFFF, Cpu.PC),          FIELD("ss", 0xFFFF, Cpu.SS),
    FIELD("us", 0xFFFF, Cpu.US),          FIELD("ix", 0xFFFF, Cpu.IX),
    FIELD("iy", 0xFFFF, Cpu.IY),          FIELD("iz", 0xFFFF, Cpu.IZ),
    FIELD("sx", 0xFF, Cpu.SX),            FIELD("sy", 0xFF, Cpu.SY),
    FIELD("sz", 0xFF, Cpu.SZ),            FIELD("ua", 0xFF, Cpu.UA),
    FIELD("ua_latch", 0xFF, Cpu.UaLatch), FIELD("ia", 0xFF, Cpu.IA),
    FIELD("ib", 0xFF, Cpu.IB),            FIELD("ie", 0xFF, Cpu.IE),
    FIELD("tm", 0xFF, Cpu.TM),            FIELD("ky", 0xFFFF, Cpu.KY),
    FIELD("f", 0xFF, Cpu.F),              FIELD("pe", 0xFF, Port.PE),
    FIELD("pd", 0xFF, Port.PD),           FIELD("in_service", 0xFF, Cpu.InService),
};
#undef FIELD

}  // namespace

std::span<const RegisterField> RegisterFields() { return Fields; }

// Keys match exactly, including case; a null result means the name is unknown.
const RegisterField* FindRegisterField(const std::string& key) {
  for (const RegisterField& r : Fields)
    if (key == r.Key) return &r;
  return nullptr;
}
