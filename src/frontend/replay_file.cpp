/*
 * Turns a recording into the bytes of a replay file and back: a magic of eight bytes, then one
 * CBOR document with the start snapshot and the lists of events, disk effects and serial records.
 * The Encode and Decode functions come in pairs that must agree on field names. A decoder that
 * meets a bad field throws through Fail, and DecodeReplay turns that into a reason and an empty
 * result, so no half-read replay gets out. SaveReplayFile and ReadReplayFile add the file access
 * and put the path in front of the reason.
 */
#include "frontend/replay_file.h"

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "frontend/cbor_document.h"
#include "frontend/snapshot_fields.h"
#include "frontend/startup.h"
#include "peripherals/host_file.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/keyboard.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// One GiB, for reading and writing alike. It must stay below 2^31, because SaveReplayFile casts a
// size within this bound to int32_t.
constexpr uintmax_t MaxReplaySize = uintmax_t(1) << 30;
constexpr size_t MagicLength = 8;

// Not derived from std::exception, so DecodeReplay needs a handler for it beside the one for the
// JSON library's own errors.
struct ReplayError {
  std::string Message;
};

[[noreturn]] void Fail(const std::string& message) { throw ReplayError{message}; }

// ---- Snapshots inside the file ----------------------------------------------------

// Played back, the transfer's file is never opened: its bare name will do.
SnapshotFile AsSnapshotFile(MachineSnapshot machine, const std::map<std::string, std::string>& roms) {
  // The machine was passed by value, so shortening the name here leaves the recording's own
  // snapshot alone.
  HostFileSnapshot& transfer = machine.Comm.TransferFile;
  if (transfer.Open) transfer.Name = fs::path(transfer.Name).filename().string();
  SnapshotFile file;
  file.Machine = std::move(machine);
  file.RomHashes = roms;
  return file;
}

// A snapshot is nested as one byte string in its own encoding, not as fields of this document, so
// DecodeSnapshot does the checking on the way back.
json::binary_t SnapshotBytes(const MachineSnapshot& m, const std::map<std::string, std::string>& roms) {
  return json::binary_t(EncodeSnapshot(AsSnapshotFile(m, roms)));
}

SnapshotFile DecodeInnerSnapshot(const json& j, const std::string& what) {
  if (!j.is_binary()) Fail(what + " is not a snapshot");
  std::string error;
  std::optional<SnapshotFile> file = DecodeSnapshot(j.get_binary(), error);
  if (!file) Fail(what + ": " + error);
  return *file;
}

// ---- Fields -------------------------------------------------------------------------

template <class T>
T Integer(const json& j, const char* name, int64_t min, int64_t max) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number_integer()) Fail(std::string("the field ") + name + " is missing or not a number");
  if (it->is_number_unsigned() ? it->get<uint64_t>() > uint64_t(max) : it->get<int64_t>() > max ||
                                                                          it->get<int64_t>() < min)
    Fail(std::string("the field ") + name + " is out of range");
  // An unsigned value above max has already failed, so the cast to int64_t cannot turn a huge
  // number such as 2^63 negative.
  return T(it->is_number_unsigned() ? int64_t(it->get<uint64_t>()) : it->get<int64_t>());
}

// Takes the whole uint64_t range, which Integer's signed bounds could not express. A negative
// number is held as signed in the parsed document and is refused here.
uint64_t Position(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_number_unsigned()) Fail(std::string("the field ") + name + " is missing or not a position");
  return it->get<uint64_t>();
}

bool Flag(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_boolean()) Fail(std::string("the field ") + name + " is missing or not true or false");
  return it->get<bool>();
}

std::string Text(const json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) Fail(std::string("the field ") + name + " is missing or not a text");
  return it->get<std::string>();
}

// ---- Settings ------------------------------------------------------------------------

json EncodeSettings(const JournalSettings& s) {
  json driver = json::object();
  // ListFields may pass a field's limits after the field; they matter only for reading, so the
  // trailing pack swallows them.
  ListFields(s.Driver, [&driver](const char* name, const auto& field, auto...) { driver[name] = field; });
  return {{"Driver", driver},
          {"XonXoff", s.XonXoff},
          {"AppendEof", s.AppendEof},
          {"StopUponEof", s.StopUponEof},
          {"CharDelay", s.CharDelay}};
}

template <class T>
void DecodeDriverField(const json& j, const char* name, T& field, std::optional<FieldLimits> limits) {
  if constexpr (std::is_same_v<T, bool>) {
    field = Flag(j, name);
  } else {
    // A field listed without limits gets the range of its type, so a uint8_t takes 0 to 255 and
    // 256 is refused instead of being cut to 0.
    FieldLimits l = limits.value_or(FieldLimits{int64_t(std::numeric_limits<T>::min()), int64_t(std::numeric_limits<T>::max())});
    field = Integer<T>(j, name, l.Min, l.Max);
  }
}

JournalSettings DecodeSettings(const json& j) {
  if (!j.is_object() || !j.contains("Driver") || !j["Driver"].is_object()) Fail("settings without the driver's fields");
  JournalSettings s;
  const json& d = j["Driver"];
  // The same field list drives writing and reading, so a driver field added to it is both stored
  // and demanded with no change here. A file without that field is then refused.
  ListFields(s.Driver, [&d](const char* name, auto& field, auto... limits) {
    std::optional<FieldLimits> l;
    if constexpr (sizeof...(limits) > 0) l = FieldLimits{limits...};
    DecodeDriverField(d, name, field, l);
  });
  s.XonXoff = Flag(j, "XonXoff");
  s.AppendEof = Flag(j, "AppendEof");
  s.StopUponEof = Flag(j, "StopUponEof");
  s.CharDelay = Integer<int>(j, "CharDelay", 0, MaxCharDelay);
  return s;
}

// ---- Events --------------------------------------------------------------------------

constexpr const char* EventNames[] = {"tick", "second", "step", "key", "reset", "wake", "settings", "keyframe"};
// The names are indexed by the EventKind value, so their order must follow the enum. The file
// holds the name and not the number, and DecodeEvent turns the index found back into the kind.
constexpr int EventKindCount = int(std::size(EventNames));

json EncodeEvent(const JournalEvent& e, const std::map<std::string, std::string>& roms) {
  json j = {{"Kind", EventNames[int(e.Kind)]}, {"Start", e.Start}};
  // Kinds without a case here are fully told by Kind and Start. A Settings event must have its
  // Settings set and a Keyframe its Frame, as both pointers are followed unchecked.
  switch (e.Kind) {
    case EventKind::Tick:
      j["End"] = e.End;
      j["StopsAtEnd"] = e.StopsAtEnd;
      j["Repeat"] = e.Repeat;
      break;
    case EventKind::Key:
      j["Source"] = e.Source == KeySource::Mouse ? "mouse" : "host";
      j["Code"] = e.Code;
      j["InterruptCheck"] = e.InterruptCheck;
      break;
    case EventKind::Settings: j["Settings"] = EncodeSettings(*e.Settings); break;
    case EventKind::Keyframe: j["Machine"] = SnapshotBytes(*e.Frame, roms); break;
    default: break;
  }
  return j;
}

JournalEvent DecodeEvent(const json& j) {
  if (!j.is_object()) Fail("an entry is not a group of fields");
  std::string kind = Text(j, "Kind");
  JournalEvent e;
  int k = 0;
  while (k < EventKindCount && kind != EventNames[k]) ++k;
  // The search has run past the last name, so this test must come before k is made an EventKind.
  if (k == EventKindCount) Fail("an entry of unknown kind \"" + kind + "\"");
  e.Kind = EventKind(k);
  e.Start = Position(j, "Start");
  switch (e.Kind) {
    case EventKind::Tick:
      e.End = Position(j, "End");
      e.StopsAtEnd = Flag(j, "StopsAtEnd");
      e.Repeat = Integer<uint32_t>(j, "Repeat", 1, UINT32_MAX);
      if (e.End < e.Start) Fail("a tick ends before it starts");
      // Only ticks that run no steps may share an entry. Start 500, End 500 and Repeat 40 pass;
      // with End 501 the entry is refused, since one pair of positions cannot describe 40 ticks
      // that each move on.
      if (e.Repeat > 1 && (e.End != e.Start || e.StopsAtEnd)) Fail("repeated ticks that run steps");
      break;
    case EventKind::Key: {
      std::string source = Text(j, "Source");
      if (source != "mouse" && source != "host") Fail("a key of unknown source \"" + source + "\"");
      e.Source = source == "mouse" ? KeySource::Mouse : KeySource::Host;
      e.Code = Integer<int>(j, "Code", 0, KeyCodeCount - 1);
      e.InterruptCheck = Flag(j, "InterruptCheck");
      break;
    }
    case EventKind::Settings:
      if (!j.contains("Settings")) Fail("settings without their fields");
      e.Settings = std::make_shared<JournalSettings>(DecodeSettings(j["Settings"]));
      break;
    case EventKind::Keyframe:
      if (!j.contains("Machine")) Fail("a whole-machine entry without its machine");
      // Only the machine is kept. The ROM hashes inside are the ones EncodeReplay wrote into every
      // snapshot, and the start snapshot already supplies them.
      e.Frame = std::make_shared<MachineSnapshot>(DecodeInnerSnapshot(j["Machine"], "a whole-machine entry").Machine);
      break;
    default: break;
  }
  return e;
}

// ---- Host work --------------------------------------------------------------------------

json EncodeFile(const HostFileSnapshot& f) {
  return {{"Open", f.Open}, {"Name", f.Name}, {"Mode", f.Mode}, {"Position", f.Position}};
}

HostFileSnapshot DecodeFile(const json& j) {
  if (!j.is_object()) Fail("a slot's file is not a group of fields");
  HostFileSnapshot f;
  f.Open = Flag(j, "Open");
  f.Name = Text(j, "Name");
  f.Mode = Integer<uint8_t>(j, "Mode", 0, 255);
  f.Position = Integer<int64_t>(j, "Position", 0, INT32_MAX);
  // The name and the mode are held to these rules only for an open file; a closed one may carry an
  // empty name or another mode.
  if (f.Open && !IsSafeHostName(f.Name)) Fail("a slot's file name \"" + f.Name + "\" leaves the disk directory");
  if (f.Open && f.Mode != FddModeRead && f.Mode != FddModeWrite && f.Mode != FddModeAppend)
    Fail("a slot's file has an unknown mode");
  return f;
}

json EncodeDisk(const DiskEffect& d) {
  return {{"Slot", d.Slot},           {"Result", d.Result},         {"Failed", d.Failed},
          {"Message", d.Message},     {"BufferFrom", d.BufferFrom}, {"Bytes", json::binary_t(d.Bytes)},
          {"FddError", d.FddError},   {"FddPos", d.FddPos},         {"FddCount", d.FddCount},
          {"ListCursor", d.ListCursor}, {"ListEnd", d.ListEnd},     {"File", EncodeFile(d.File)}};
}

DiskEffect DecodeDisk(const json& j) {
  if (!j.is_object()) Fail("a disk entry is not a group of fields");
  DiskEffect d;
  d.Slot = Integer<int>(j, "Slot", -1, SlotFileCount - 1);
  d.Result = Integer<int64_t>(j, "Result", INT64_MIN, INT64_MAX);
  d.Failed = Flag(j, "Failed");
  d.Message = Text(j, "Message");
  d.BufferFrom = Integer<int>(j, "BufferFrom", 0, FddBufferSize);
  auto bytes = j.find("Bytes");
  if (bytes == j.end() || !bytes->is_binary()) Fail("a disk entry without its bytes");
  d.Bytes = bytes->get_binary();
  // BufferFrom has been checked against the buffer's size by now, so the difference cannot go
  // below zero and wrap as size_t. In a buffer of 1000 bytes, a BufferFrom of 900 would leave room
  // for 100.
  if (d.Bytes.size() > size_t(FddBufferSize - d.BufferFrom)) Fail("a disk entry's bytes run past the drive's buffer");
  d.FddError = Integer<uint8_t>(j, "FddError", 0, 255);
  d.FddPos = Integer<int32_t>(j, "FddPos", 0, FddBufferSize);
  d.FddCount = Integer<int32_t>(j, "FddCount", INT32_MIN, INT32_MAX);
  d.ListCursor = Integer<int>(j, "ListCursor", ListingStart, FddBufferSize - ListingEntrySize);
  d.ListEnd = Integer<int>(j, "ListEnd", ListingStart, FddBufferSize);
  if (!j.contains("File")) Fail("a disk entry without its slot's file");
  d.File = DecodeFile(j["File"]);
  return d;
}

json EncodeSerial(const SerialRecord& r) { return {{"Value", r.Value}, {"Failed", r.Failed}, {"Error", r.Error}}; }

SerialRecord DecodeSerial(const json& j) {
  if (!j.is_object()) Fail("a serial entry is not a group of fields");
  // Value may be -1 besides the byte values 0 to 255, hence the signed 16-bit type. Braces
  // evaluate from left to right, so the first bad field is the one reported.
  return {Integer<int16_t>(j, "Value", -1, 255), Flag(j, "Failed"), Integer<int>(j, "Error", 0, 4095)};
}

template <class T, class Decode>
std::vector<T> DecodeList(const json& doc, const char* name, Decode decode) {
  auto it = doc.find(name);
  if (it == doc.end() || !it->is_array()) Fail(std::string("its list ") + name + " is missing");
  std::vector<T> out;
  // The size is that of an array already parsed, not a count claimed by the file, so a short file
  // cannot ask for a huge reservation.
  out.reserve(it->size());
  for (const json& entry : *it) out.push_back(decode(entry));
  return out;
}

ReplayFile DecodeDocument(std::span<const uint8_t> bytes) {
  // The length is tested first: both memcmp and the subspan below need at least MagicLength bytes.
  if (bytes.size() < MagicLength || std::memcmp(bytes.data(), ReplayMagic, MagicLength) != 0)
    Fail("it is not a replay file");
  std::optional<json> parsed = ParseCborDocument(bytes.subspan(MagicLength));
  if (!parsed) Fail("it is damaged or cut short");
  json& doc = *parsed;
  if (!doc.is_object()) Fail("it is damaged");
  // The version is judged before the other fields, so a file in a newer format is named as such
  // instead of failing on a field that has changed.
  int version = Integer<int>(doc, "Version", 1, INT32_MAX);
  if (version > ReplayFormatVersion)
    Fail("it was written in format version " + std::to_string(version) + ", newer than this program reads (" +
         std::to_string(ReplayFormatVersion) + ")");
  ReplayFile file;
  if (!doc.contains("Start")) Fail("its start is missing");
  file.Start = DecodeInnerSnapshot(doc["Start"], "its start");
  // The run carries its own copy of the first machine for playback, while file.Start also keeps
  // the ROM hashes.
  file.Run.First = file.Start.Machine;
  file.Run.Events = DecodeList<JournalEvent>(doc, "Events", DecodeEvent);
  file.Run.Disk = DecodeList<DiskEffect>(doc, "Disk", DecodeDisk);
  file.Run.Serial = DecodeList<SerialRecord>(doc, "Serial", DecodeSerial);
  return file;
}

}  // namespace

// Of file.Start only the ROM hashes are used; the machine written as the start is Run.First.
// SaveReplayFile relies on this and leaves file.Start.Machine unset.
std::vector<uint8_t> EncodeReplay(const ReplayFile& file) {
  const auto& roms = file.Start.RomHashes;
  json events = json::array(), disk = json::array(), serial = json::array();
  for (const JournalEvent& e : file.Run.Events) events.push_back(EncodeEvent(e, roms));
  for (const DiskEffect& d : file.Run.Disk) disk.push_back(EncodeDisk(d));
  for (const SerialRecord& r : file.Run.Serial) serial.push_back(EncodeSerial(r));
  json doc = {{"Version", ReplayFormatVersion},
              {"Start", SnapshotBytes(file.Run.First, roms)},
              {"Events", events},
              {"Disk", disk},
              {"Serial", serial}};
  std::vector<uint8_t> bytes(ReplayMagic, ReplayMagic + MagicLength);
  // to_cbor appends to the vector, so the document lands right behind the magic, where
  // DecodeDocument expects it.
  json::to_cbor(doc, bytes);
  return bytes;
}

// Sets error only on failure, to a reason without the path, which ReadReplayFile puts in front.
// Exceptions other than the two kinds caught here, such as a failed allocation, pass on to the
// caller.
std::optional<ReplayFile> DecodeReplay(std::span<const uint8_t> bytes, std::string& error) {
  try {
    return DecodeDocument(bytes);
  } catch (const ReplayError& e) {
    error = e.Message;
  } catch (const json::exception&) {
    error = "it is damaged or cut short";
  }
  return std::nullopt;
}

bool SaveReplayFile(const fs::path& path, std::string& error) {
  ReplayFile file;
  file.Run = TakeRecording();
  file.Start.RomHashes = LoadedRomHashes();
  std::vector<uint8_t> bytes = EncodeReplay(file);
  // The size test comes first, so a recording that is too large never reaches the cast or the
  // disk. It is repeated for the message because errno means nothing when no write was tried.
  if (bytes.size() > MaxReplaySize || !ReplaceFile(path, bytes.data(), int32_t(bytes.size()), 0)) {
    error = "Cannot write the replay file " + path.string() + ": " +
            (bytes.size() > MaxReplaySize ? "the recording is too large" : std::strerror(errno));
    return false;
  }
  return true;
}

std::optional<ReplayFile> ReadReplayFile(const fs::path& path, std::string& error) {
  // Whichever step fails, the read or the decoding, leaves its reason here and file empty, so the
  // one test below covers both.
  std::string reason;
  std::optional<ReplayFile> file;
  if (std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, MaxReplaySize, reason))
    file = DecodeReplay(*bytes, reason);
  if (!file) error = "Cannot play the replay file " + path.string() + ": " + reason;
  return file;
}
