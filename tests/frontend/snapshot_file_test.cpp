/*
 * Checks that a snapshot of the emulated machine survives encoding, decoding and restoring, that
 * bad files are refused without touching the machine, and that two snapshots compare field by
 * field. Filler walks the same field lists the encoder is tested against, giving fields new
 * values, and FilledMachine then repairs those that must agree with each other. For bad input, a
 * good file's CBOR document is decoded, edited and encoded again. The machine lives in globals
 * such as Cpu, Dos and Bus, so tests call EnterBaseState before they rely on its contents.
 */
#include "frontend/snapshot_file.h"

#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "frontend/host_files.h"
#include "frontend/machine.h"
#include "frontend/snapshot_fields.h"

namespace fs = std::filesystem;
using json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

namespace {

// A state struct that gains a field must have it in the snapshot's field
// list (snapshot_fields.h) before its size is updated here.
TEST(SnapshotFieldsTest, StateStructsHaveTheFieldsTheListKnows) {
  // Actual comes from the compiler and Listed is kept by hand. The sizes include padding, so they
  // belong to one ABI's layout.
  struct Size {
    const char* Name;
    size_t Actual, Listed;
  };
  const Size sizes[] = {
      {"CpuState", sizeof(CpuState), 88},         {"CycleState", sizeof(CycleState), 128},
      {"LcdState", sizeof(LcdState), 7268},  // LcdFrame, derived, left out on purpose       {"LcdCursor", sizeof(LcdCursor), 32},
      {"KeyboardState", sizeof(KeyboardState), 536}, {"KeyLatch", sizeof(KeyLatch), 264},
      {"KeyChange", sizeof(KeyChange), 4},        {"PortState", sizeof(PortState), 5},
      {"UartState", sizeof(UartState), 40},       {"FddState", sizeof(FddState), 3304},
      {"FileSlotRecord", sizeof(FileSlotRecord), 12}, {"DosState", sizeof(DosState), 936},
      {"SlotFile", sizeof(SlotFile), 56},         {"CommState", sizeof(CommState), 120},
      {"CommProgress", sizeof(CommProgress), 24}, {"DriverState", sizeof(DriverState), 56},
      // Of the bus only the memory contents, OpenBus and WriteSink are
      // machine state: the map and the device windows are its wiring, the
      // page tables and the fetch span derived, the watches the debugger's.
      {"BusState", sizeof(BusState), 13168},
  };
  // EXPECT rather than ASSERT, so that one run names each struct whose size has changed.
  for (const Size& s : sizes) EXPECT_EQ(s.Actual, s.Listed) << s.Name << " changed: list its new field";
}

// --- Every field set to a value of its own -------------------------------------

template <class T>
struct IsArray : std::false_type {};
// Matches std::array only; built-in arrays are told apart by std::is_array_v in Fill.
template <class T, size_t N>
struct IsArray<std::array<T, N>> : std::true_type {};

// Gives every listed field a value that differs from the one it had.
struct Filler {
  // Raised at the start of each Fill and for each byte of the bulk branches, so neighbouring
  // fields get different values and a mix-up of two fields shows. The first field is filled from
  // 8.
  int64_t Seed = 7;

  // The call the field lists make: name, field and, for some numbers, limits. The name plays no
  // part in the value.
  template <class T>
  void operator()(const char*, T& field, std::optional<FieldLimits> limits = std::nullopt) {
    Fill(field, limits);
  }

  // Chooses by type at compile time, and the order of the branches matters: the array of region
  // vectors would also match IsArray, so it has to be tested before it. What no branch claims is
  // taken for a struct with a field list of its own.
  template <class T>
  void Fill(T& value, std::optional<FieldLimits> limits) {
    ++Seed;
    if constexpr (std::is_same_v<T, bool>) {
      value = !value;
    } else if constexpr (std::is_integral_v<T>) {
      // The range is the type's own unless the list gives limits. The upper end is cut to
      // INT64_MAX, because the largest uint64_t does not fit the int64_t arithmetic below.
      int64_t low = limits ? limits->Min : int64_t(std::numeric_limits<T>::min());
      int64_t high = limits ? std::min<int64_t>(limits->Max, int64_t(std::numeric_limits<T>::max()))
                            : int64_t(std::min<uint64_t>(std::numeric_limits<T>::max(), INT64_MAX));
      // With limits 0 to 31 and Seed 40, x becomes 31. If the field already held 31, the next line
      // steps down to 30; below the upper end it steps up instead. Either way the value is in
      // range and differs from the old one.
      int64_t x = std::clamp<int64_t>(Seed, low, high);
      if (T(x) == value) x = x < high ? x + 1 : x - 1;
      value = T(x);
    } else if constexpr (std::is_same_v<T, std::string>) {
      value = "F" + std::to_string(Seed);
    } else if constexpr (std::is_array_v<T>) {
      // Truncated to a byte: Seed 8 gives 25, Seed 9 gives 28. The odd factor keeps the values
      // from repeating within 256 bytes.
      for (auto& b : value) b = uint8_t(Seed++ * 3 + 1);
    } else if constexpr (std::is_same_v<T, std::array<std::vector<uint8_t>, RegionCount>>) {
      // Fills the rows in place, so each region keeps the size it was captured with and an empty
      // row stays empty.
      for (auto& row : value)
        for (auto& b : row) b = uint8_t(Seed++ * 5 + 2);
    } else if constexpr (IsArray<T>::value) {
      // Elements are filled without limits, even if the array field was listed with some.
      for (auto& element : value) Fill(element, std::nullopt);
    } else if constexpr (std::is_same_v<T, IoCallback>) {
      // Pending actions are stored by name, and an unknown name is refused on loading, so the
      // value has to come from the table of known callbacks.
      value = FddIoCallbacks()[size_t(Seed) % FddIoCallbacks().size()].Callback;
    } else if constexpr (std::is_same_v<T, IoCallbackQueue>) {
      // Two different entries, so that both the length and the order of the queue have to survive.
      value.Clear();
      value.Append(UartConfigure);
      value.Append(FddIoCallbacks()[3].Callback);
    } else {
      // Passes this same filler down, so Seed runs on through nested structs instead of starting
      // over.
      ListFields(value, *this);
    }
  }
};

// The machine part with every field changed, host files named so that
// they pass the checks.
MachineSnapshot FilledMachine() {
  // Sets the globals first, so that the capture does not depend on what an earlier test left in
  // them.
  EnterBaseState();
  MachineSnapshot s = CaptureMachine();
  Filler filler;
  // The filler is captured by reference; a copy for each section would start again from the same
  // Seed and repeat its values.
  ListSections(s, [&filler](const char*, auto list) { list(filler); });
  // Loading accepts only R, W and A as a slot's mode, which the filler's numbers would not meet.
  // Slots 0, 1 and 2 get read, write and append, slot 3 read again.
  const uint8_t modes[] = {FddModeRead, FddModeWrite, FddModeAppend};
  for (int i = 0; i < SlotFileCount; ++i) s.Dos.SlotFiles[i].Mode = modes[i % 3];
  // Status and file must agree: a "Sending: " status needs an open transfer file, here one for
  // reading. Its name is relative and stays below the machine directory.
  s.Comm.StatusText = "Sending: IN.BIN";
  s.Comm.TransferFile = {true, "data/IN.BIN", FddModeRead, 12};
  // The filler has changed OscFreq and the two derived numbers independently. Loading refuses a
  // snapshot in which they do not fit together, so they are worked out again here.
  s.Driver.CyclesPerTick = RunTimerInterval * s.Driver.OscFreq;
  s.Driver.TicksPerSecond = SecTimerInterval / RunTimerInterval;
  return s;
}

// Wraps a machine in constant ROM hashes and metadata. The fixed time matters to the tests that
// compare encoded bytes. The hash is made up, which is no obstacle to DecodeSnapshot; ROMs are
// compared when a file is loaded into the machine.
SnapshotFile FileOf(const MachineSnapshot& machine) {
  SnapshotFile file;
  file.Machine = machine;
  file.RomHashes = {{"rom0.bin", std::string(64, 'a')}};
  file.Metadata = {"2026-12-25T08:00:00Z", 125, {1, 2, 3}, "a label", {{"debugger", {{"breakpoints", {1, 2}}}}}};
  return file;
}

TEST(SnapshotFileTest, EveryFieldSurvivesTheRoundTrip) {
  const MachineSnapshot filled = FilledMachine();
  // FilledMachine changes only its own copy, so the live machine is still in its base state and
  // serves as the other side of the comparison.
  const MachineSnapshot start = CaptureMachine();
  // Each listed field was changed, so each is compared below.
  EXPECT_GT(DiffSnapshots(start, filled).size(), 100u);
  Bytes bytes = EncodeSnapshot(FileOf(filled));
  std::string error;
  std::optional<SnapshotFile> back = DecodeSnapshot(bytes, error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Machine, filled);
  // Checked besides the equality above, so that operator== and the field-by-field comparison have
  // to agree.
  EXPECT_EQ(DiffSnapshots(back->Machine, filled), std::vector<std::string>{});
  EXPECT_EQ(back->Metadata, FileOf(filled).Metadata);
  EXPECT_EQ(back->RomHashes, FileOf(filled).RomHashes);
  EXPECT_EQ(back->Version, SnapshotFormatVersion);
}

TEST(SnapshotFileTest, SameMachineGivesTheSameBytes) {
  const SnapshotFile file = FileOf(FilledMachine());
  Bytes once = EncodeSnapshot(file);
  EXPECT_EQ(EncodeSnapshot(file), once);
  std::string error;
  // Decoding and encoding again must also give the same bytes, so nothing in the file may depend
  // on how the snapshot came to be in memory.
  EXPECT_EQ(EncodeSnapshot(*DecodeSnapshot(once, error)), once);
  EXPECT_EQ(std::string(once.begin(), once.begin() + 8), "DRVSTATE");
}


// --- Files edited as another program would have written them -------------------------

Bytes Encoded(const SnapshotFile& file) { return EncodeSnapshot(file); }

// Skips the eight magic bytes; the rest is a single CBOR value. from_cbor throws if the bytes are
// malformed or some are left over, so this is for good files only.
json Document(const Bytes& bytes) { return json::from_cbor(bytes.begin() + 8, bytes.end()); }

// to_cbor appends to the vector, so the magic put there first stays in front.
Bytes WithDocument(const json& doc) {
  Bytes bytes{'D', 'R', 'V', 'S', 'T', 'A', 'T', 'E'};
  json::to_cbor(doc, bytes);
  return bytes;
}

// Everything but the edit is carried over unchanged, so the outcome of loading the result can be
// put down to that edit.
Bytes Edited(const Bytes& bytes, const std::function<void(json&)>& edit) {
  json doc = Document(bytes);
  edit(doc);
  return WithDocument(doc);
}

// Long byte fields are deflated, short ones stored as they are; either
// form loads.
TEST(SnapshotFileTest, LongByteFieldsAreDeflated) {
  const SnapshotFile file = FileOf(FilledMachine());
  json doc = Document(EncodeSnapshot(file));
  // A deflated field is an object with the key "Deflated", a plain one the binary value itself. If
  // the field were stored plainly, indexing it by key would throw.
  EXPECT_TRUE(doc["Machine"]["lcd"]["CharGen"]["Deflated"].is_binary());
  EXPECT_TRUE(doc["Machine"]["fdd"]["FddBuffer"]["Deflated"].is_binary());
  EXPECT_TRUE(doc["Machine"]["cpu"]["Reg"].is_binary());
  // Replaces the deflated form by the plain bytes, which must decode to the same machine.
  doc["Machine"]["lcd"]["CharGen"] = json::binary(Bytes(file.Machine.Lcd.CharGen.begin(), file.Machine.Lcd.CharGen.end()));
  std::string error;
  std::optional<SnapshotFile> back = DecodeSnapshot(WithDocument(doc), error);
  ASSERT_TRUE(back) << error;
  EXPECT_EQ(back->Machine, file.Machine);
}

// A file written before some fields existed: they take their program-start values.
TEST(SnapshotFileTest, MissingFieldsTakeTheirProgramStartValues) {
  MachineSnapshot filled = FilledMachine();
  // Takes away pieces at four depths: a single field, a whole section, the memory contents and the
  // top-level metadata.
  Bytes old = Edited(Encoded(FileOf(filled)), [](json& doc) {
    doc["Machine"]["driver"].erase("TickCount");
    doc["Machine"].erase("uart");
    doc["Machine"]["bus"].erase("Memory");
    doc.erase("Metadata");
  });
  std::string error;
  std::optional<SnapshotFile> back = DecodeSnapshot(old, error);
  ASSERT_TRUE(back) << error;
  MachineSnapshot expected = filled;
  expected.Driver.TickCount = 0;
  expected.Uart = UartState{};
  // Needed before the loop, which reads the live memory map. Writable regions without saved
  // contents are expected to be filled with 0xFF; the others stay as they are in the filled
  // machine.
  EnterBaseState();
  for (int r = 0; r < RegionCount; ++r)
    if (Bus.MemoryMap[r].Writable) expected.Memory[r].assign(size_t(RegionHostSize(r)), 0xFF);
  EXPECT_EQ(back->Machine, expected);
  EXPECT_EQ(back->Metadata, SnapshotMetadata{});
}

// A snapshot of the first format, kept as it was written: later programs
// must go on reading it.
TEST(SnapshotFileTest, FirstFormatFileLoads) {
  std::string error;
  std::optional<SnapshotFile> file =
      ReadStateFile(fs::path(DRAVIK_TEST_DATA) / "frontend" / "data" / "demo-format1.dstate", error);
  ASSERT_TRUE(file) << error;
  // Version tells the format the file was written in, not the current one.
  EXPECT_EQ(file->Version, 1);
  EXPECT_EQ(file->Metadata.Ticks, 125);
  EXPECT_EQ(file->Machine.Driver.TickCount, 125);
  EXPECT_EQ(file->Machine.Cpu.TM, 1);
  EXPECT_EQ(file->Machine.Cpu.UA, 0x54);
  EXPECT_EQ(file->RomHashes.size(), 2u);
  EXPECT_EQ(file->Machine.Lcd.LcdFrame, (std::array<uint8_t, LcdCells>{})) << "the frame it holds is ignored";
  EnterBaseState();
  EXPECT_TRUE(RestoreMachine(file->Machine).Ok);
}

// --- Bad files ---------------------------------------------------------------------------

struct BadFileCase {
  // Name also becomes the file's name, so it must not hold a slash. Make receives the bytes of a
  // good file and may ignore them. Reason is the part of the message after the path, compared in
  // full.
  const char* Name;
  std::function<Bytes(const Bytes& good)> Make;
  std::string Reason;
};

// keep must not exceed the size of good, as the range would then run past its end.
Bytes Cut(const Bytes& good, size_t keep) { return Bytes(good.begin(), good.begin() + keep); }

// Captures the edit by value, because the returned function is kept in the BadFiles table long
// after this call has ended.
std::function<Bytes(const Bytes&)> Edit(std::function<void(json&)> edit) {
  return [edit](const Bytes& good) { return Edited(good, edit); };
}

// Saves a good snapshot with PC 0x1234, then moves the live machine on to other values. A test can
// thus tell a restore (PC 0x1234) from a refusal (PC still 0x4321).
class BadSnapshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = host_files::MakeTempDir("dravik-bad-snapshot");
    ASSERT_FALSE(dir.empty());
    EnterBaseState();
    // Set before the save, so that disk file names in the edited snapshots are looked up in disk0,
    // where only DATA.BIN exists.
    Dos.DiskPath = (dir / "disk0").string();
    fs::create_directory(Dos.DiskPath);
    host_files::WriteText(dir / "disk0" / "DATA.BIN", "0123456789");
    Cpu.PC = 0x1234;
    ASSERT_TRUE(SaveStateFile(dir / "good.dstate").Ok);
    good = host_files::ReadFile(dir / "good.dstate");
    // From here on the live machine differs from the file just read into good.
    Cpu.PC = 0x4321;
    Cpu.Reg[5] = 0x55;
  }
  void TearDown() override {
    // Comes before the directory is removed, as Dos.DiskPath points into it.
    ResetProgramState();
    fs::remove_all(dir);
  }
  fs::path dir;
  Bytes good;
};

// The cases run from broken bytes through the document's frame and single fields to values that
// must fit together, the host's files and the ROMs. Reasons are matched word for word, limits
// included, so a change to a limit or a message has to be repeated here.
const BadFileCase BadFiles[] = {
    {"empty", [](const Bytes&) { return Bytes{}; }, "the file is empty"},
    {"foreign", [](const Bytes&) { return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0}; },
     "it is not a Dravik snapshot"},
    {"magic only", [](const Bytes& good) { return Cut(good, 8); }, "it is damaged or cut short"},
    {"cut short", [](const Bytes& good) { return Cut(good, good.size() / 2); }, "it is damaged or cut short"},
    {"cut by a byte", [](const Bytes& good) { return Cut(good, good.size() - 1); }, "it is damaged or cut short"},
    {"trailing bytes", [](const Bytes& good) { Bytes b = good; b.push_back(0); return b; }, "it is damaged or cut short"},
    {"not a map", [](const Bytes&) { return WithDocument(json::array({1, 2})); }, "it has no format version"},
    {"newer version", Edit([](json& d) { d["Version"] = SnapshotFormatVersion + 1; }),
     "it was made by a newer Dravik (snapshot format " + std::to_string(SnapshotFormatVersion + 1) +
         "; this one reads formats up to " + std::to_string(SnapshotFormatVersion) + ")"},
    {"version zero", Edit([](json& d) { d["Version"] = 0; }), "its format version 0 is unknown"},
    {"no machine", Edit([](json& d) { d.erase("Machine"); }), "it holds no machine"},
    {"register number", Edit([](json& d) { d["Machine"]["cpu"]["SX"] = 32; }),
     "cpu.SX is 32, above its largest value 31"},
    {"prefetch position", Edit([](json& d) { d["Machine"]["cpu"]["PrefetchPos"] = 5; }),
     "cpu.PrefetchPos is 5, above its largest value 4"},
    {"negative byte", Edit([](json& d) { d["Machine"]["cpu"]["UA"] = -1; }),
     "cpu.UA is -1, below its smallest value 0"},
    {"too wide", Edit([](json& d) { d["Machine"]["cpu"]["PC"] = 65536; }),
     "cpu.PC is 65536, above its largest value 65535"},
    {"text for a number", Edit([](json& d) { d["Machine"]["cpu"]["PC"] = "4660"; }), "cpu.PC is not a whole number"},
    {"short register file", Edit([](json& d) { d["Machine"]["cpu"]["Reg"] = json::binary({1, 2}); }),
     "cpu.Reg is not 32 bytes"},
    {"damaged deflated field", Edit([](json& d) { d["Machine"]["lcd"]["CharGen"]["Deflated"] = json::binary({1, 2, 3}); }),
     "lcd.CharGen is not 4096 bytes"},
    {"deflated field of another size",
     Edit([](json& d) { d["Machine"]["lcd"]["CharGen"] = d["Machine"]["lcd"]["DisplayRam"]; }),
     "lcd.CharGen is not 4096 bytes"},
    {"key code", Edit([](json& d) { d["Machine"]["keyboard"]["HostKey"] = 84; }),
     "keyboard.HostKey is 84, above its largest value 83"},
    {"key queue", Edit([](json& d) { d["Machine"]["keyboard"]["MouseLatch"]["Queued"] = 65; }),
     "keyboard.MouseLatch.Queued is 65, above its largest value 64"},
    {"key queue too long", Edit([](json& d) { d["Machine"]["keyboard"]["HostLatch"]["Queue"].push_back(json::object()); }),
     "keyboard.HostLatch.Queue is not a list of 64"},
    {"character width", Edit([](json& d) { d["Machine"]["lcd"]["CharWidth"] = 9; }),
     "lcd.CharWidth is 9, above its largest value 8"},
    {"cursor row", Edit([](json& d) { d["Machine"]["lcd"]["Cursors"][1]["RowOffset"] = 577; }),
     "lcd.Cursors[1].RowOffset is 577, above its largest value 576"},
    {"listing cursor", Edit([](json& d) { d["Machine"]["disk"]["ListCursor"] = 3060; }),
     "disk.ListCursor is 3060, above its largest value 3052"},
    {"unknown action", Edit([](json& d) { d["Machine"]["fdd"]["FddPending"] = "Format"; }),
     "fdd.FddPending names no known action (\"Format\")"},
    {"memory of another size",
     Edit([](json& d) {
       // The data is valid zlib but unpacks to 100 bytes instead of 40960, so the size check is
       // what refuses it, not the decompression.
       Bytes small(100, 0);
       uLongf size = compressBound(100);
       Bytes packed(size);
       compress2(packed.data(), &size, small.data(), 100, 9);
       // compress2 has put the real length into size, which began as the worst case from
       // compressBound; the unused tail is dropped.
       packed.resize(size);
       d["Machine"]["bus"]["Memory"]["ram0.bin"] = json::binary(packed);
     }),
     "bus.Memory.ram0.bin does not hold the 40960 bytes of the region"},
    {"memory not compressed", Edit([](json& d) { d["Machine"]["bus"]["Memory"]["ram0.bin"] = json::binary(Bytes(40960)); }),
     "bus.Memory.ram0.bin does not hold the 40960 bytes of the region"},
    {"slot leaving the disk",
     Edit([](json& d) {
       // The name leads to good.dstate, which does exist one level above disk0, so the refusal is
       // due to the path and not to a missing file.
       d["Machine"]["disk"]["SlotFiles"][3] = {{"Open", true}, {"Name", "../good.dstate"}, {"Mode", 'R'}, {"Position", 0}};
     }),
     "disk.SlotFiles[3].Name \"../good.dstate\" leaves the disk directory"},
    {"slot mode",
     Edit([](json& d) {
       // A char goes into the document as a number, which is why the message speaks of mode 88 for
       // 'X'.
       d["Machine"]["disk"]["SlotFiles"][3] = {{"Open", true}, {"Name", "DATA.BIN"}, {"Mode", 'X'}, {"Position", 0}};
     }),
     "disk.SlotFiles[3].Mode 88 is not R, W or A"},
    {"slot file gone",
     Edit([](json& d) {
       // The name stays inside the disk directory and the mode is valid; only opening the file can
       // fail. A missing file cannot be made anew for reading.
       d["Machine"]["disk"]["SlotFiles"][3] = {{"Open", true}, {"Name", "GONE.BIN"}, {"Mode", 'R'}, {"Position", 0}};
     }),
     "cannot open the disk file \"GONE.BIN\" of slot 3 again: No such file or directory"},
    {"transfer leaving the directory",
     Edit([](json& d) {
       // The status is set along with the file, since a status that does not match would be an
       // error of its own. Receiving goes with mode W, sending with R.
       d["Machine"]["comm"]["StatusText"] = "Receiving: passwd";
       d["Machine"]["comm"]["TransferFile"] = {{"Open", true}, {"Name", "../../etc/passwd"}, {"Mode", 'W'}, {"Position", 0}};
     }),
     "comm.TransferFile.Name \"../../etc/passwd\" leaves the machine directory"},
    {"absolute transfer",
     Edit([](json& d) {
       // Has no ".." in it: an absolute name must be refused as well.
       d["Machine"]["comm"]["StatusText"] = "Sending: passwd";
       d["Machine"]["comm"]["TransferFile"] = {{"Open", true}, {"Name", "/etc/passwd"}, {"Mode", 'R'}, {"Position", 0}};
     }),
     "comm.TransferFile.Name \"/etc/passwd\" leaves the machine directory"},
    {"transfer without a file", Edit([](json& d) { d["Machine"]["comm"]["StatusText"] = "Sending: x"; }),
     "comm.TransferFile does not match the transfer's status \"Sending: x\""},
    {"frequency", Edit([](json& d) { d["Machine"]["driver"]["OscFreq"] = OscFreqLimit + 1; }),
     "driver.OscFreq is 2147484, above its largest value 2147483"},
    {"cycles per tick", Edit([](json& d) { d["Machine"]["driver"]["CyclesPerTick"] = INT32_MAX; }),
     "driver.CyclesPerTick is 2147483647, not 10 x driver.OscFreq (9100)"},
    {"no cycles per tick", Edit([](json& d) { d["Machine"]["driver"].erase("CyclesPerTick"); }),
     "driver.CyclesPerTick is 0, not 10 x driver.OscFreq (9100)"},
    {"ticks per second", Edit([](json& d) { d["Machine"]["driver"]["TicksPerSecond"] = 0; }),
     "driver.TicksPerSecond is 0, not 100"},
    {"other ROM", Edit([](json& d) { d["Roms"]["rom1.bin"] = std::string(64, '0'); }),
     "it was taken with other ROM images: rom1.bin"},
};

// Whatever is wrong with the file, the machine stays exactly as it was.
TEST_F(BadSnapshotTest, EveryKindOfBadFileLeavesTheMachineAsItWas) {
  for (const BadFileCase& c : BadFiles) {
    SCOPED_TRACE(c.Name);
    fs::path path = dir / (std::string(c.Name) + ".dstate");
    host_files::WriteFile(path, c.Make(good));
    // Taken anew for each case, so a machine changed by one bad file does not make the following
    // cases fail too.
    MachineSnapshot before = CaptureMachine();
    StateFileResult r = LoadStateFile(path);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "Cannot load the snapshot " + path.string() + ": " + c.Reason);
    // Compares the whole captured machine, so a load that applied some sections before it found
    // the error would show.
    EXPECT_EQ(CaptureMachine(), before);
  }
}

// Files for writing that are gone are made anew, but not for a restore
// that a later slot refuses.
TEST_F(BadSnapshotTest, RefusedRestoreCreatesNoFile) {
  fs::path path = dir / "refused.dstate";
  // Slots 1 to 3 could all be restored, and only slot 4 fails, because GONE.BIN is missing and
  // wanted for reading. Opening the slots one after another would by then have created two files
  // and might have emptied DATA.BIN.
  host_files::WriteFile(path, Edited(good, [](json& d) {
    d["Machine"]["disk"]["SlotFiles"][1] = {{"Open", true}, {"Name", "NEW.BIN"}, {"Mode", 'W'}, {"Position", 0}};
    d["Machine"]["disk"]["SlotFiles"][2] = {{"Open", true}, {"Name", "ADD.BIN"}, {"Mode", 'A'}, {"Position", 0}};
    d["Machine"]["disk"]["SlotFiles"][3] = {{"Open", true}, {"Name", "DATA.BIN"}, {"Mode", 'W'}, {"Position", 4}};
    d["Machine"]["disk"]["SlotFiles"][4] = {{"Open", true}, {"Name", "GONE.BIN"}, {"Mode", 'R'}, {"Position", 0}};
  }));
  EXPECT_FALSE(LoadStateFile(path).Ok);
  EXPECT_FALSE(fs::exists(dir / "disk0" / "NEW.BIN"));
  EXPECT_FALSE(fs::exists(dir / "disk0" / "ADD.BIN"));
  // Opening for writing commonly truncates, so the contents are checked and not just that the file
  // exists.
  EXPECT_EQ(host_files::ReadText(dir / "disk0" / "DATA.BIN"), "0123456789");
}

TEST_F(BadSnapshotTest, MissingOrUnreadableFileIsReported) {
  EXPECT_EQ(LoadStateFile(dir / "none.dstate").Error,
            "Cannot load the snapshot " + (dir / "none.dstate").string() + ": No such file or directory");
  // A directory gets a reason of its own instead of the system's error text.
  EXPECT_EQ(LoadStateFile(dir).Error, "Cannot load the snapshot " + dir.string() + ": it is a directory");
}

TEST_F(BadSnapshotTest, OtherRomsAreNamedAndLoadWhenForced) {
  // One hash that differs and one ROM the good file did not name; both count as differing.
  Bytes other = Edited(good, [](json& d) {
    d["Roms"]["rom1.bin"] = std::string(64, '0');
    d["Roms"]["extra.bin"] = std::string(64, '0');
  });
  host_files::WriteFile(dir / "other.dstate", other);
  StateFileResult refused = LoadStateFile(dir / "other.dstate");
  EXPECT_FALSE(refused.Ok);
  // The names come sorted, not in the order in which they were edited in.
  EXPECT_EQ(refused.DifferingRoms, (std::vector<std::string>{"extra.bin", "rom1.bin"}));
  EXPECT_EQ(Cpu.PC, 0x4321);
  SnapshotFile loaded;
  // Force lifts only the refusal over ROMs. The third argument receives the decoded file, metadata
  // included.
  EXPECT_TRUE(LoadStateFile(dir / "other.dstate", RomCheck::Force, &loaded).Ok);
  EXPECT_EQ(Cpu.PC, 0x1234);
  EXPECT_EQ(loaded.Metadata.Ticks, 0);
}

TEST_F(BadSnapshotTest, GoodFileRestoresTheMachine) {
  ASSERT_TRUE(LoadStateFile(dir / "good.dstate").Ok);
  EXPECT_EQ(Cpu.PC, 0x1234);
  // The 0x55 written after the save is gone; 0xFF is what the register held in the base state.
  EXPECT_EQ(Cpu.Reg[5], 0xFF);
}

TEST_F(BadSnapshotTest, SaveReplacesTheFileWholeAndKeepsItOnFailure) {
  fs::path target = dir / "good.dstate";
  // The target already exists from SetUp, so this save has to replace it.
  ASSERT_TRUE(SaveStateFile(target, "second").Ok);
  std::string error;
  EXPECT_EQ(ReadStateFile(target, error)->Metadata.Label, "second");
  fs::create_directory(dir / "locked");
  // Without write permission no file can be created in the directory, though it can still be
  // listed and entered.
  fs::permissions(dir / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  StateFileResult r = SaveStateFile(dir / "locked" / "s.dstate");
  // Given back before the checks, so that TearDown can delete the directory whatever their
  // outcome.
  fs::permissions(dir / "locked", fs::perms::owner_all);
  if (geteuid() != 0) {  // root writes anywhere
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, "Cannot save the snapshot " + (dir / "locked" / "s.dstate").string() + ": Permission denied");
  }
  EXPECT_EQ(SaveStateFile(dir / "none" / "s.dstate").Error,
            "Cannot save the snapshot " + (dir / "none" / "s.dstate").string() + ": No such file or directory");
  // After the good and the failed saves no file with a further suffix, such as good.dstate.x, may
  // be left behind. Only dir itself is searched, not its subdirectories.
  for (const auto& entry : fs::directory_iterator(dir))
    EXPECT_EQ(entry.path().string().find(".dstate."), std::string::npos) << entry.path();
}

TEST_F(BadSnapshotTest, TransferOutsideTheCurrentDirectoryCannotBeSaved) {
  fs::path saved = fs::current_path();
  fs::create_directory(dir / "machine");
  // From inside machine, disk0 is a sibling, so the transfer's file lies outside the current
  // directory. That directory belongs to the whole process, which is why it is put back before the
  // checks.
  fs::current_path(dir / "machine");
  ASSERT_TRUE(CommStartSend((dir / "disk0" / "DATA.BIN").string()));
  // Must happen while the transfer is running, since it is the open transfer file that prevents
  // the save; CommStop comes only afterwards.
  StateFileResult r = SaveStateFile("s.dstate");
  CommStop();
  fs::current_path(saved);
  EXPECT_FALSE(r.Ok);
  EXPECT_EQ(r.Error, "Cannot save the snapshot s.dstate: the serial transfer's file " + (dir / "disk0" / "DATA.BIN").string() +
                         " lies outside the current directory");
}

// --- Comparison ------------------------------------------------------------------------------

TEST(SnapshotDiffTest, DifferingFieldsWithBothValuesAndMemoryAsAddressRanges) {
  EnterBaseState();
  MachineSnapshot a = CaptureMachine();
  MachineSnapshot b = a;
  b.Cpu.PC = 0x1234;
  b.Cpu.Reg[3] = 1;
  b.Cpu.Reg[4] = 2;
  // Region 2 is ram0.bin, which begins at address 0x16000, so offset 0x10 is reported as 0x16010.
  // The bytes between it and 0x20 stay equal, which keeps the two changes apart as separate
  // ranges.
  b.Memory[2][0x10] = 0;
  // Sixteen bytes in a row make one range, 0x16020-0x1602F, of which only the first eight values
  // are printed, followed by dots.
  for (int i = 0x20; i < 0x30; ++i) b.Memory[2][i] = uint8_t(i);
  b.Comm.StatusText = "Sending: X";
  b.Lcd.Cursors[1].Column = 9;
  b.Cycle.Queue.Append(UartConfigure);
  // Memory comes first, then the sections. Neighbouring registers 3 and 4 are joined into one
  // entry, and queued callbacks appear by name. PC is shown in decimal, with hexadecimal added for
  // 4660 but not for 0.
  EXPECT_EQ(DiffSnapshots(a, b), (std::vector<std::string>{
                                     "ram0.bin 0x16010: FF | 00",
                                     "ram0.bin 0x16020-0x1602F: FF FF FF FF FF FF FF FF ... | 20 21 22 23 24 25 26 27 ...",
                                     "comm.StatusText: \"Idle\" | \"Sending: X\"",
                                     "cpu.PC: 0 | 4660 (0x1234)",
                                     "cpu.Reg[3-4]: FF FF | 01 02",
                                     "cycle.Queue: [] | [\"UartConfigure\"]",
                                     "lcd.Cursors[1].Column: 0 | 9",
                                 }));
  EXPECT_EQ(DiffSnapshots(a, a), std::vector<std::string>{});
}

}  // namespace
