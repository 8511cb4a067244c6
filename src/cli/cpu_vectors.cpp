// dravik-cli cpu-vectors: runs processor test vectors, or checks them.
#include <string>

#include "cli/command.h"
#include "cli/register_fields.h"
#include "cli/vector_io.h"
#include "frontend/machine.h"
#include "processor/cpu_state.h"
#include "processor/cycle.h"

namespace {

// Runs processor cases against the global machine: each starts from EnterBaseState(), takes the
// overrides in its initial object, makes the requested number of CpuStep() calls and reports the
// resulting state with what each step returned. ApplyInitial and CurrentState share one set of
// state keys, with the plain registers coming from the register table in both. A key added to one
// of them by hand belongs in the other too.
constexpr int64_t MaxSteps = 1000000;

// Each key is written as soon as its value passes, so a case that throws at a later key leaves the
// earlier ones applied; RunCpuCase therefore enters the base state first for every case.
void ApplyInitial(const Json& initial, const VectorContext& ctx) {
  if (!initial.is_object()) throw VectorError(ctx.Describe("initial") + ": expected an object");
  for (auto it = initial.begin(); it != initial.end(); ++it) {
    const std::string field = "initial." + it.key();
    if (const RegisterField* r = FindRegisterField(it.key())) {
      r->Set(VectorInt(it.value(), 0, r->Max, ctx, field));
    } else if (it.key() == "cycle_shift") {
      int64_t shift = VectorInt(it.value(), 0, 4, ctx, field);
      // The range check above lets 1, 2 and 3 through, so they are refused here.
      if (shift != 0 && shift != 4) throw VectorError(ctx.Describe(field) + ": must be 0 or 4");
      Cpu.CycleShift = int(shift);
    } else if (it.key() == "halted") {
      if (!it.value().is_boolean()) throw VectorError(ctx.Describe(field) + ": expected true or false");
      Cpu.Halted = it.value().get<bool>();
    } else if (it.key() == "regs") {
      if (!it.value().is_array() || it.value().size() != MainRegisterCount)
        throw VectorError(ctx.Describe(field) + ": expected an array of 32 integers");
      for (int i = 0; i < MainRegisterCount; ++i)
        Cpu.Reg[i] = uint8_t(VectorInt(it.value()[i], 0, 0xFF, ctx, field + "[" + std::to_string(i) + "]"));
    } else if (it.key() == "mem") {
      for (auto [address, value] : VectorMemory(it.value(), ctx, field)) PokeHost(address, value);
    } else {
      // An unknown key is an error, so that a misspelt register name can't leave the base value in
      // place unnoticed.
      throw VectorError(ctx.Describe(field) + ": unknown key");
    }
  }
}

Json CurrentState(const Json& initial, const VectorContext& ctx) {
  Json state = Json::object();
  for (const RegisterField& r : RegisterFields()) state[r.Key] = r.Get();
  state["cycle_shift"] = Cpu.CycleShift;
  state["halted"] = Cpu.Halted;
  state["regs"] = Json::array();
  for (uint8_t v : Cpu.Reg) state["regs"].push_back(v);
  // Memory is reported only at the addresses that initial.mem lists, in its order: an entry [A, 5]
  // whose cell the program overwrites with 9 comes back as [A, 9]. A write to an address not
  // listed there doesn't show.
  if (initial.contains("mem")) {
    state["mem"] = Json::array();
    for (auto [address, value] : VectorMemory(initial["mem"], ctx, "initial.mem"))
      state["mem"].push_back(Json::array({address, PeekHost(address)}));
  }
  return state;
}

Json RunCpuCase(const Json& testCase, const VectorContext& ctx) {
  EnterBaseState();
  Json initial = testCase.value("initial", Json::object());
  ApplyInitial(initial, ctx);
  // With steps of 0 nothing executes: final is the state just applied and cycles is an empty
  // array.
  int64_t steps = testCase.contains("steps") ? VectorInt(testCase["steps"], 0, MaxSteps, ctx, "steps") : 1;
  Json cycles = Json::array();
  for (int64_t i = 0; i < steps; ++i) cycles.push_back(CpuStep());
  return Json{{"final", CurrentState(initial, ctx)}, {"cycles", cycles}};
}

void SetupCpuVectors(CLI::App& app) {
  AddVectorCommand(
      app, "cpu", "processor",
      "A case: {\"name\", \"initial\": {...}, \"steps\" (default 1), \"final\": {...}, \"cycles\": "
      "[what each step returned]}. State keys (all optional; missing keys keep the base state): pc ss us "
      "ix iy iz sx sy sz ua ua_latch ia ib ie tm ky f pe pd in_service cycle_shift (0 or 4) halted "
      "(true/false) regs (32 bytes) mem ([[address, value], ...]: physical addresses in a memory region, "
      "16-bit cells in the wide region, low byte first). The base state is the machine after start-up "
      "with no image files and the main window shown. Numbers may be written as strings such as "
      "\"0x1F\". With --check only the keys the file gives are compared.",
      RunCpuCase, {"final", "cycles"});
}

}  // namespace

DRAVIK_CLI_COMMAND(SetupCpuVectors);
