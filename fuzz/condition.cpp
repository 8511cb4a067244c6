// Breakpoint conditions, watch expressions and address fields of any text,
// evaluated on a machine whose registers and memory come from the input:
// parsing either succeeds or names a column inside the text, and
// evaluating is defined for every value (no overflow, no division by 0).
//
// Input: a register byte that fills the main registers and the processor's
// registers, one byte choosing decimal or hexadecimal digits, the text.
#include <cstring>
#include <string>

#include "debugger/expr.h"
#include "frontend/machine.h"
#include "fuzz_support.h"
#include "processor/cpu_state.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  EnterBaseState();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InputReader in(data, size);
  const uint8_t fill = in.Byte();
  std::memset(Cpu.Reg, fill, sizeof Cpu.Reg);
  Cpu.PC = Cpu.SS = Cpu.US = Cpu.IX = Cpu.IY = Cpu.IZ = uint16_t(fill * 0x0101);
  const NumberBase base = in.Byte() & 1 ? NumberBase::Hexadecimal : NumberBase::Decimal;
  const std::string_view text = in.Rest();

  ExprError error;
  if (std::optional<Expression> e = Expression::Parse(text, error, base)) {
    e->Evaluate();
  } else {
    fuzz::Check(error.Column >= 1 && error.Column <= int(text.size()) + 1, "an error column outside the text");
    fuzz::Check(!error.Message.empty(), "an error without a message");
  }
  std::string message;
  if (!EvaluateAddressText(text, message)) fuzz::Check(!message.empty(), "an address field refused without a reason");
  return 0;
}
