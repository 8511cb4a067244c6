// Every piece of machine state, subsystem by subsystem: the one list that
// the snapshot file's sections, the checks made when one is loaded and the
// comparison of two snapshots are built from. CaptureMachine copies the
// same structs whole, and a missing field takes the value the struct
// starts the program with.
//
// A field added to a state struct must be listed here, and the format
// version raised; the snapshot tests check the structs' sizes to catch a
// field that was not.
//
// Each list calls v(name, field) or v(name, field, limits): limits bound
// the values a loaded snapshot may hold where anything else would make
// the machine read or write outside its tables.
#pragma once
#include <concepts>
#include <cstdint>
#include <type_traits>

#include "frontend/snapshot.h"

struct FieldLimits {
  int64_t Min;
  int64_t Max;
};

template <class S, class T>
concept StateOf = std::same_as<std::remove_const_t<S>, T>;

template <StateOf<CpuState> S, class V>
void ListFields(S& s, V&& v) {
  v("PC", s.PC);
  v("SS", s.SS);
  v("US", s.US);
  v("IX", s.IX);
  v("IY", s.IY);
  v("IZ", s.IZ);
  v("SX", s.SX, FieldLimits{0, MainRegisterCount - 1});
  v("SY", s.SY, FieldLimits{0, MainRegisterCount - 1});
  v("SZ", s.SZ, FieldLimits{0, MainRegisterCount - 1});
  v("UA", s.UA);
  v("IA", s.IA);
  v("IB", s.IB);
  v("IE", s.IE);
  v("TM", s.TM);
  v("KY", s.KY);
  v("F", s.F);
  v("Reg", s.Reg);
  v("InService", s.InService);
  v("UaLatch", s.UaLatch);
  v("KyPrevious", s.KyPrevious);
  v("Prefetch", s.Prefetch);
  v("PrefetchPos", s.PrefetchPos, FieldLimits{0, 4});
  v("PrefetchWide", s.PrefetchWide, FieldLimits{0, 1});
  v("LastReadWide", s.LastReadWide, FieldLimits{0, 1});
  v("StepCycles", s.StepCycles);
  v("CycleShift", s.CycleShift, FieldLimits{0, 4});
  v("Halted", s.Halted);
}

// BeforeTimingChange is the driver's hook while a tick runs, not state.
template <StateOf<CycleState> S, class V>
void ListFields(S& s, V&& v) {
  v("Queue", s.Queue);
  v("TickBudget", s.TickBudget);
  v("InstructionsRun", s.InstructionsRun);
  v("CyclesRun", s.CyclesRun);
}

// Memory holds the writable regions; ROM is identified by its hashes. The
// rest of BusState is wiring (the map, the device windows), derived (the
// page tables, the fetch span) or the debugger's (the watches).
template <StateOf<MachineSnapshot> S, class V>
void ListBusFields(S& s, V&& v) {
  v("Memory", s.Memory);
  v("OpenBus", s.OpenBus);
  v("WriteSink", s.WriteSink);
}

template <StateOf<LcdCursor> S, class V>
void ListFields(S& s, V&& v) {
  v("Pattern", s.Pattern);
  v("Origin", s.Origin, FieldLimits{0, CharCells - 1});
  v("Column", s.Column, FieldLimits{0, 127});
  v("HalfOffset", s.HalfOffset, FieldLimits{0, LcdHalfRowCells});
  v("RowOffset", s.RowOffset, FieldLimits{0, 3 * LcdRowCells});
}

// LcdFrame is derived: what the face last drew, drawn again on restore.
template <StateOf<LcdState> S, class V>
void ListFields(S& s, V&& v) {
  v("LcdControl", s.LcdControl);
  v("DisplayRam", s.DisplayRam);
  v("CharGen", s.CharGen);
  v("CommandBuffer", s.CommandBuffer);
  v("NibbleCount", s.NibbleCount, FieldLimits{0, CommandNibbles});
  v("HalfCode", s.HalfCode);
  v("LcdAddress", s.LcdAddress);
  v("CharWidth", s.CharWidth, FieldLimits{5, DefaultCharWidth});
  v("DisplayOn", s.DisplayOn);
  v("CodeLatch", s.CodeLatch);
  v("CursorMode", s.CursorMode);
  v("Cursors", s.Cursors);
  v("LcdTimerPeriod", s.LcdTimerPeriod, FieldLimits{1, INT32_MAX});
  v("LcdTimerCounter", s.LcdTimerCounter);
}

template <StateOf<KeyChange> S, class V>
void ListFields(S& s, V&& v) {
  v("Code", s.Code, FieldLimits{NoKey, KeyCodeCount - 1});
  v("InterruptCheck", s.InterruptCheck);
}

template <StateOf<KeyLatch> S, class V>
void ListFields(S& s, V&& v) {
  v("Seen", s.Seen);
  v("Queue", s.Queue);
  v("Queued", s.Queued, FieldLimits{0, KeyQueueSize});
}

template <StateOf<KeyboardState> S, class V>
void ListFields(S& s, V&& v) {
  v("MouseKey", s.MouseKey, FieldLimits{NoKey, KeyCodeCount - 1});
  v("HostKey", s.HostKey, FieldLimits{NoKey, KeyCodeCount - 1});
  v("MouseLatch", s.MouseLatch);
  v("HostLatch", s.HostLatch);
}

template <StateOf<PortState> S, class V>
void ListFields(S& s, V&& v) {
  v("PE", s.PE);
  v("PD", s.PD);
  v("PortInput", s.PortInput);
  v("PortPrevious", s.PortPrevious);
  v("StrobeLatch", s.StrobeLatch);
}

template <StateOf<UartState> S, class V>
void ListFields(S& s, V&& v) {
  v("WriteRegs", s.WriteRegs);
  v("ReadRegs", s.ReadRegs);
  v("UartBitTime", s.UartBitTime, FieldLimits{1, INT32_MAX});
  v("UartFrameLength", s.UartFrameLength, FieldLimits{0, INT32_MAX});
  v("TxCountdown", s.TxCountdown);
  v("RxCountdown", s.RxCountdown);
  v("UartCounter", s.UartCounter);
  v("RxPending", s.RxPending, FieldLimits{-1, 255});
}

template <StateOf<FileSlotRecord> S, class V>
void ListFields(S& s, V&& v) {
  v("Open", s.Open);
  v("Mode", s.Mode);
  v("Position", s.Position);
  v("Size", s.Size);
}

template <StateOf<FddState> S, class V>
void ListFields(S& s, V&& v) {
  v("FddStatus", s.FddStatus);
  v("FddControl", s.FddControl);
  v("FddPrevControl", s.FddPrevControl);
  v("FddCommand", s.FddCommand);
  v("FddBuffer", s.FddBuffer);
  v("FddPos", s.FddPos);
  v("FddCount", s.FddCount);
  v("FddPending", s.FddPending);
  v("FddError", s.FddError);
  v("FddRemaining", s.FddRemaining);
  v("FddChunk", s.FddChunk);
  v("FileSlot", s.FileSlot);
}

template <StateOf<HostFileSnapshot> S, class V>
void ListFields(S& s, V&& v) {
  v("Open", s.Open);
  v("Name", s.Name);
  v("Mode", s.Mode);
  v("Position", s.Position, FieldLimits{0, INT64_MAX});
}

// The listing cursor always leaves room for a whole entry in the buffer.
template <StateOf<DiskStoreSnapshot> S, class V>
void ListFields(S& s, V&& v) {
  v("SlotFiles", s.SlotFiles);
  v("ListCursor", s.ListCursor, FieldLimits{ListingStart, FddBufferSize - ListingEntrySize});
  v("ListEnd", s.ListEnd, FieldLimits{ListingStart, FddBufferSize});
}

// The bar's arithmetic stays within int with none of these negative.
template <StateOf<CommProgress> S, class V>
void ListFields(S& s, V&& v) {
  v("Minimum", s.Minimum, FieldLimits{0, INT32_MAX});
  v("Maximum", s.Maximum, FieldLimits{0, INT32_MAX});
  v("Step", s.Step, FieldLimits{0, INT32_MAX});
  v("Position", s.Position, FieldLimits{0, INT32_MAX});
  v("Visible", s.Visible);
  v("SavedMaximum", s.SavedMaximum, FieldLimits{0, INT32_MAX});
}

template <StateOf<CommSnapshot> S, class V>
void ListFields(S& s, V&& v) {
  v("TransferFile", s.TransferFile);
  v("SendDelay", s.SendDelay);
  v("XoffReceived", s.XoffReceived);
  v("LastSentByte", s.LastSentByte);
  v("StatusText", s.StatusText);
  v("XonXoff", s.XonXoff);
  v("AppendEof", s.AppendEof);
  v("StopUponEof", s.StopUponEof);
  v("CharDelay", s.CharDelay, FieldLimits{0, MaxCharDelay});
  v("Progress", s.Progress);
}

template <StateOf<DriverState> S, class V>
void ListFields(S& s, V&& v) {
  v("OscFreq", s.OscFreq, FieldLimits{-OscFreqLimit, OscFreqLimit});
  v("CyclesPerTick", s.CyclesPerTick);
  v("TicksPerSecond", s.TicksPerSecond);
  v("BreakFlag", s.BreakFlag);
  v("ResumeDelay", s.ResumeDelay);
  v("StepCount", s.StepCount, FieldLimits{-1, INT32_MAX});
  v("BreakAddress", s.BreakAddress, FieldLimits{-1, INT32_MAX});
  v("ClockCounter", s.ClockCounter);
  v("QuietCycles", s.QuietCycles, FieldLimits{0, INT64_MAX});
  v("QuietLimit", s.QuietLimit);
  v("TickCount", s.TickCount, FieldLimits{0, INT64_MAX});
}

// The sections of a snapshot's machine part, in file order. Each gets a
// lister of its fields.
template <StateOf<MachineSnapshot> S, class V>
void ListSections(S& s, V&& v) {
  v("cpu", [&s](auto&& f) { ListFields(s.Cpu, f); });
  v("cycle", [&s](auto&& f) { ListFields(s.Cycle, f); });
  v("bus", [&s](auto&& f) { ListBusFields(s, f); });
  v("lcd", [&s](auto&& f) { ListFields(s.Lcd, f); });
  v("keyboard", [&s](auto&& f) { ListFields(s.Keyboard, f); });
  v("port", [&s](auto&& f) { ListFields(s.Port, f); });
  v("uart", [&s](auto&& f) { ListFields(s.Uart, f); });
  v("fdd", [&s](auto&& f) { ListFields(s.Fdd, f); });
  v("disk", [&s](auto&& f) { ListFields(s.Dos, f); });
  v("comm", [&s](auto&& f) { ListFields(s.Comm, f); });
  v("driver", [&s](auto&& f) { ListFields(s.Driver, f); });
}
