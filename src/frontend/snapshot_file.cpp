/*
 * Turns a machine snapshot into file bytes and back, and compares two snapshots. EncodeValue and
 * DecodeValue recurse by type over the field lists of snapshot_fields.h, so a new listed field
 * needs code here only when its type is a new kind. Decoding lays the file's values over
 * program-start values, then checks what spans several fields; only a fully decoded file reaches
 * RestoreMachine. Inside, a bad file throws SnapshotError, which DecodeSnapshot turns into an
 * error text. The comparison runs the same encoder with compression off and walks the two
 * resulting trees.
 */
#include "frontend/snapshot_file.h"

#include <nettle/sha2.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <iterator>
#include <limits>
#include <set>
#include <stdexcept>
#include <type_traits>

#include "frontend/cbor_document.h"
#include "frontend/snapshot_fields.h"
#include "frontend/startup.h"
#include "peripherals/host_file.h"
#include "peripherals/lcd_picture.h"

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

constexpr size_t MagicLength = 8;
constexpr uintmax_t MaxFileSize = 64 << 20;  // far above any snapshot
constexpr int Compression = Z_BEST_COMPRESSION;
// Only the encoder consults this: DecodeBytes takes either form at any length, so changing the
// threshold leaves existing files readable.
constexpr size_t DeflatedFieldSize = 1024;  // byte fields this long are deflated in files

// A file that cannot be decoded; caught at the top.
struct SnapshotError {
  std::string Message;
};

// Messages are the tail of a sentence: LoadFailure puts the path and a colon before them.
[[noreturn]] void Fail(const std::string& message) { throw SnapshotError{message}; }

// --- Actions by name ---------------------------------------------------------

constexpr NamedIoCallback UartCallbacks[] = {
    {"UartConfigure", UartConfigure},
    {"UartStartTransmit", UartStartTransmit},
};

// Searches the UART's table, then the drive's. Saving matches by pointer and loading by name. The
// names are part of the file format: once one is renamed, files that hold the old name no longer
// load.
template <class Match>
const NamedIoCallback* FindCallback(Match match) {
  for (std::span<const NamedIoCallback> table : {std::span<const NamedIoCallback>(UartCallbacks), FddIoCallbacks()})
    for (const NamedIoCallback& c : table)
      if (match(c)) return &c;
  return nullptr;
}

// A function's address means nothing to another process, so the action is saved by name, and no
// action as null. An action missing from the tables throws std::runtime_error, which SaveStateFile
// reports, so that no file is written without it.
json CallbackName(IoCallback callback) {
  if (!callback) return nullptr;
  const NamedIoCallback* c = FindCallback([callback](const NamedIoCallback& c) { return c.Callback == callback; });
  if (!c) throw std::runtime_error("an after-instruction action has no name to be saved under");
  return c->Name;
}

// The reverse of CallbackName. An unknown name is refused, not dropped, because losing a pending
// action would change what the machine does next.
IoCallback CallbackNamed(const json& j, const std::string& path) {
  if (j.is_null()) return nullptr;
  if (!j.is_string()) Fail(path + " is not the name of an action");
  const std::string& name = j.get_ref<const std::string&>();
  const NamedIoCallback* c = FindCallback([&name](const NamedIoCallback& c) { return name == c.Name; });
  if (!c) Fail(path + " names no known action (\"" + name + "\")");
  return c->Callback;
}

// --- Memory -------------------------------------------------------------------

using MemoryRows = std::array<std::vector<uint8_t>, RegionCount>;

// The rows of the memory map every machine has, whatever Bus holds now.
const std::array<MemoryRegion, RegionCount>& MemoryLayout() {
  // Default-constructed once, at the first call, and shared by all later ones.
  static const BusState layout;
  return layout.MemoryMap;
}

// Memory rows as a program starts them: writable regions filled with 0xFF.
MemoryRows StartMemory() {
  MemoryRows rows;
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = MemoryLayout()[r];
    // Shift turns address units into host bytes: 0x1000 addresses with Shift 1 give 0x2000 bytes.
    // ROM rows stay empty, which is what RestoreMachine expects of them.
    if (m.Writable) rows[r].assign(size_t((m.End - m.Start) << m.Shift), 0xFF);
  }
  return rows;
}

json Deflate(std::span<const uint8_t> bytes) {
  // The worst case for this input, so there is room even for bytes that do not shrink. compress2
  // then sets size to what it used, and the vector is cut to that.
  uLongf size = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> packed(size);
  if (compress2(packed.data(), &size, bytes.data(), uLong(bytes.size()), Compression) != Z_OK)
    throw std::runtime_error("the snapshot could not be compressed");
  packed.resize(size);
  return json::binary(std::move(packed));
}

// True when the deflated bytes give exactly into.size() bytes.
bool Inflate(const json& packed, std::span<uint8_t> into) {
  if (!packed.is_binary()) return false;
  const std::vector<uint8_t>& in = packed.get_binary();
  // Unpacks into a buffer of exactly the expected size: longer data makes uncompress fail, shorter
  // data leaves size below it. Either way into is untouched, and a small file cannot unpack to
  // more than the field holds.
  std::vector<uint8_t> bytes(into.size());
  uLongf size = uLongf(bytes.size());
  if (uncompress(bytes.data(), &size, in.data(), uLong(in.size())) != Z_OK || size != into.size()) return false;
  std::copy(bytes.begin(), bytes.end(), into.begin());
  return true;
}

// Memory rows are deflated byte strings.
void InflateRegion(const json& j, std::vector<uint8_t>& into, const std::string& path) {
  if (!Inflate(j, into)) Fail(path + " does not hold the " + std::to_string(into.size()) + " bytes of the region");
}

// Other byte fields: as they are, or from DeflatedFieldSize bytes on as a
// map {"Deflated": deflated bytes}.
void DecodeBytes(const json& j, std::span<uint8_t> into, const std::string& path) {
  if (j.is_binary() && j.get_binary().size() == into.size()) {
    std::copy(j.get_binary().begin(), j.get_binary().end(), into.begin());
    return;
  }
  // j.end() stands for both cases, a value that is no map and a map without the key, so one test
  // below refuses them.
  auto packed = j.is_object() ? j.find("Deflated") : j.end();
  if (packed == j.end() || !Inflate(*packed, into)) Fail(path + " is not " + std::to_string(into.size()) + " bytes");
}

// --- Encoding -----------------------------------------------------------------

struct EncodeOptions {
  bool Compress;  // memory deflated, as in files; plain for comparisons
};

template <class T>
struct IsStdArray : std::false_type {};
template <class T, size_t N>
struct IsStdArray<std::array<T, N>> : std::true_type {};

// Matches built-in arrays as well as std::array. Such fields become one byte string instead of a
// list of numbers.
template <class T>
struct IsByteArrayOf : std::false_type {};
template <size_t N>
struct IsByteArrayOf<uint8_t[N]> : std::true_type {};
template <size_t N>
struct IsByteArrayOf<std::array<uint8_t, N>> : std::true_type {};

// Holds for a T without const. EncodeValue deduces T from a const reference, which strips the
// const from an array's elements too.
template <class T>
constexpr bool IsByteArray = IsByteArrayOf<T>::value;

// Declared ahead because the functions call each other: a field that is itself a state struct
// comes back through EncodeFields and EncodeListed.
template <class T>
json EncodeValue(const T& value, const EncodeOptions& options);

// The fields a lister names, as a map.
template <class Lister>
json EncodeListed(Lister list, const EncodeOptions& options) {
  json out = json::object();
  // The default argument lets one lambda take fields with and without limits. The limits are
  // ignored here, as they bound what is loaded, not what is saved.
  list([&](const char* name, const auto& field, FieldLimits = {}) { out[name] = EncodeValue(field, options); });
  return out;
}

template <class T>
json EncodeFields(const T& state, const EncodeOptions& options) {
  // The constraint on each ListFields picks the list for T; a struct without a list does not
  // compile.
  return EncodeListed([&state](auto&& f) { ListFields(state, f); }, options);
}

json EncodeMemory(const MemoryRows& rows, const EncodeOptions& options) {
  // Regions are keyed by name and not by index, so a file does not depend on the order of the
  // map's rows. Each writable region needs a name of its own, or a later one would overwrite an
  // earlier one here.
  json out = json::object();
  for (int r = 0; r < RegionCount; ++r)
    if (MemoryLayout()[r].Writable)
      out[MemoryLayout()[r].FileName] = options.Compress ? Deflate(rows[r]) : json::binary(rows[r]);
  return out;
}

// The order of the tests matters: byte arrays and MemoryRows can be std::array too, so both must
// be caught before the general list branch. What matches no test is taken for a struct with a
// ListFields of its own.
template <class T>
json EncodeValue(const T& value, const EncodeOptions& options) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string>) {
    return value;
  } else if constexpr (IsByteArray<T>) {
    // The elements are single bytes, so sizeof is the field's length: 1024 bytes are deflated,
    // 1023 are not. Comparisons keep all of them plain so that DiffBytes can point at single
    // bytes.
    if (options.Compress && sizeof(T) >= DeflatedFieldSize) return {{"Deflated", Deflate(value)}};
    return json::binary(std::vector<uint8_t>(std::begin(value), std::end(value)));
  } else if constexpr (std::is_same_v<T, MemoryRows>) {
    return EncodeMemory(value, options);
  } else if constexpr (IsStdArray<T>::value) {
    json out = json::array();
    for (const auto& element : value) out.push_back(EncodeValue(element, options));
    return out;
  } else if constexpr (std::is_same_v<T, IoCallback>) {
    return CallbackName(value);
  } else if constexpr (std::is_same_v<T, IoCallbackQueue>) {
    json out = json::array();
    for (int i = 0; i < value.Count(); ++i) out.push_back(CallbackName(value[i]));
    return out;
  } else {
    return EncodeFields(value, options);
  }
}

json EncodeMachine(const MachineSnapshot& machine, const EncodeOptions& options) {
  json out = json::object();
  ListSections(machine, [&](const char* section, auto list) { out[section] = EncodeListed(list, options); });
  return out;
}

json EncodeMetadata(const SnapshotMetadata& m) {
  // EmulatedSeconds is for whoever inspects the file; DecodeMetadata does not read it back. The
  // sum is done in double to keep fractions: 30 ticks of 50 ms would give 1.5.
  return {{"TakenAt", m.TakenAt},
          {"Ticks", m.Ticks},
          {"EmulatedSeconds", double(m.Ticks) * RunTimerInterval / 1000},
          {"Thumbnail", json::binary(m.Thumbnail)},
          {"Label", m.Label},
          {"Extra", m.Extra}};
}

// --- Decoding -----------------------------------------------------------------

template <std::integral T>
void DecodeInteger(const json& j, T& value, const std::string& path, std::optional<FieldLimits> limits) {
  // A floating-point number is refused even when its value is whole, such as 3.0.
  if (!j.is_number_integer()) Fail(path + " is not a whole number");
  // A negative number is compared as int64_t, any other as uint64_t.
  if (!j.is_number_unsigned() && j.get<int64_t>() < 0) {
    int64_t v = j.get<int64_t>();
    // The tighter of the field's limit and the type's own: RxPending, limited to -1 and up, takes
    // -1 and refuses -2, and an unsigned field refuses any negative number. Max is not tested on
    // this path, so a list must not give a Max below zero.
    int64_t low = std::max<int64_t>(limits ? limits->Min : INT64_MIN,
                                    std::is_signed_v<T> ? int64_t(std::numeric_limits<T>::min()) : 0);
    if (v < low) Fail(path + " is " + std::to_string(v) + ", below its smallest value " + std::to_string(low));
    value = T(v);
    return;
  }
  uint64_t v = j.get<uint64_t>();
  // Comparing as unsigned keeps the full range of a uint64_t field and stops a number above
  // INT64_MAX from passing as a negative one. For PrefetchPos, limited to 0 to 4, high becomes 4
  // and a 5 is refused.
  uint64_t high = std::numeric_limits<T>::max();
  if (limits) high = std::min<uint64_t>(high, uint64_t(std::max<int64_t>(limits->Max, 0)));
  if (v > high) Fail(path + " is " + std::to_string(v) + ", above its largest value " + std::to_string(high));
  // A minimum of zero or less is already met by any number that gets here. UartBitTime, whose
  // minimum is 1, refuses a 0 at this point.
  if (limits && limits->Min > 0 && v < uint64_t(limits->Min))
    Fail(path + " is " + std::to_string(v) + ", below its smallest value " + std::to_string(limits->Min));
  value = T(v);
}

// Only whole numbers use the limits; the branches for other types ignore them.
template <class T>
void DecodeValue(const json& j, T& value, const std::string& path, std::optional<FieldLimits> limits);

// The fields a lister names from a map; those it lacks keep their values.
template <class Lister>
void DecodeListed(const json& j, Lister list, const std::string& path) {
  if (!j.is_object()) Fail(path + " is not a group of fields");
  // Names in the file that the lister does not know are passed over. The path grows with each
  // level, so an error can name a place such as disk.SlotFiles[0].Mode.
  list([&](const char* name, auto& field, std::optional<FieldLimits> limits = std::nullopt) {
    if (auto it = j.find(name); it != j.end()) DecodeValue(*it, field, path + "." + name, limits);
  });
}

template <class T>
void DecodeFields(const json& j, T& state, const std::string& path) {
  DecodeListed(j, [&state](auto&& f) { ListFields(state, f); }, path);
}

void DecodeMemory(const json& j, MemoryRows& rows, const std::string& path) {
  if (!j.is_object()) Fail(path + " is not a group of regions");
  // Goes by the machine's regions and not by the file's entries: a ROM's name in the file is
  // ignored, and a writable region the file lacks keeps its 0xFF fill.
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = MemoryLayout()[r];
    if (auto it = j.find(m.FileName); m.Writable && it != j.end()) InflateRegion(*it, rows[r], path + "." + m.FileName);
  }
}

// Mirrors EncodeValue, so a kind of type added to one needs its branch in the other. Here bool
// must come before the integral types, since it counts as one and DecodeInteger would refuse a
// JSON true.
template <class T>
void DecodeValue(const json& j, T& value, const std::string& path, std::optional<FieldLimits> limits) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!j.is_boolean()) Fail(path + " is not true or false");
    value = j.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    DecodeInteger(j, value, path, limits);
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!j.is_string()) Fail(path + " is not a text");
    value = j.get<std::string>();
  } else if constexpr (IsByteArray<T>) {
    DecodeBytes(j, value, path);
  } else if constexpr (std::is_same_v<T, MemoryRows>) {
    DecodeMemory(j, value, path);
  } else if constexpr (IsStdArray<T>::value) {
    // A shorter list is an older format's smaller table: the entries it
    // lacks keep their program-start values, as missing fields do.
    if (!j.is_array() || j.size() > value.size()) Fail(path + " is not a list of " + std::to_string(value.size()));
    // Elements are decoded without limits. Where they need bounds, these come from the element
    // type's own ListFields, as with Position in SlotFiles.
    for (size_t i = 0; i < j.size(); ++i)
      DecodeValue(j[i], value[i], path + "[" + std::to_string(i) + "]", std::nullopt);
  } else if constexpr (std::is_same_v<T, IoCallback>) {
    value = CallbackNamed(j, path);
  } else if constexpr (std::is_same_v<T, IoCallbackQueue>) {
    if (!j.is_array()) Fail(path + " is not a list of actions");
    // The file's list replaces the queue whole, unlike an array, whose missing entries keep their
    // values. Appending in index order rebuilds the order EncodeValue wrote.
    value.Clear();
    for (size_t i = 0; i < j.size(); ++i) {
      IoCallback c = CallbackNamed(j[i], path + "[" + std::to_string(i) + "]");
      // CallbackNamed lets null through because a single field may hold no action, but each entry
      // of a queue must name one.
      if (!c) Fail(path + "[" + std::to_string(i) + "] is empty");
      value.Append(c);
    }
  } else {
    DecodeFields(j, value, path);
  }
}

void DecodeMachine(const json& j, MachineSnapshot& machine) {
  if (!j.is_object()) Fail("its machine part is not a group of sections");
  ListSections(machine, [&](const char* section, auto list) {
    // A section the file lacks keeps its program-start state as a whole.
    if (auto it = j.find(section); it != j.end()) DecodeListed(*it, list, section);
  });
}

// --- Names of host files ---------------------------------------------------------

// A relative name that stays inside its directory: no "..", no root.
bool StaysInside(const std::string& name) {
  // Judges the text alone, part by part: "logs/out.txt" passes, while "/x", "../x", "." and "a/"
  // do not, the last because its trailing slash yields an empty part. A NUL is refused because it
  // would end the name early once it is passed on as a C string.
  fs::path p(name);
  if (name.empty() || p.has_root_path() || name.find('\0') != std::string::npos) return false;
  return std::none_of(p.begin(), p.end(), [](const fs::path& part) { return part == ".." || part == "." || part.empty(); });
}

// The name of a transfer file relative to the current directory; empty
// when it lies outside.
std::string NameInCurrentDirectory(const std::string& path) {
  std::error_code ec;
  // In /work/run, "sub/../a.txt" becomes /work/run/a.txt and then "a.txt", while /work/b.txt
  // becomes "../b.txt", which StaysInside refuses.
  fs::path full = fs::absolute(path, ec).lexically_normal();
  std::string relative = full.lexically_relative(fs::current_path(ec)).string();
  return StaysInside(relative) ? relative : std::string();
}

// The modes that restoring can open a file in; testing them here lets the error name the slot and
// field.
constexpr bool IsSlotMode(uint8_t mode) { return mode == FddModeRead || mode == FddModeWrite || mode == FddModeAppend; }

// What the fields alone cannot say: names that stay in their directories,
// and a transfer file open exactly while a transfer runs.
void CheckHostFiles(const MachineSnapshot& m) {
  for (int i = 0; i < SlotFileCount; ++i) {
    const HostFileSnapshot& f = m.Dos.SlotFiles[i];
    std::string path = "disk.SlotFiles[" + std::to_string(i) + "]";
    // The name and mode of a closed slot are not used by a restore, so they may hold anything.
    if (!f.Open) continue;
    if (!IsSafeHostName(f.Name)) Fail(path + ".Name \"" + f.Name + "\" leaves the disk directory");
    if (!IsSlotMode(f.Mode)) Fail(path + ".Mode " + std::to_string(f.Mode) + " is not R, W or A");
  }
  const HostFileSnapshot& t = m.Comm.TransferFile;
  // The transfer's mode has no field of its own; it follows from the status text, so the two must
  // agree with the file record.
  CommMode mode = CommModeOf(m.Comm.StatusText);
  uint8_t wanted = mode == CommMode::Sending ? FddModeRead : FddModeWrite;
  // Refuses an idle machine with an open file, a running transfer without one, and a file open in
  // the wrong direction: sending reads its file, receiving writes it.
  if ((mode != CommMode::Idle) != t.Open || (t.Open && t.Mode != wanted))
    Fail("comm.TransferFile does not match the transfer's status \"" + m.Comm.StatusText + "\"");
  if (t.Open && !StaysInside(t.Name))
    Fail("comm.TransferFile.Name \"" + t.Name + "\" leaves the machine directory");
}

// The run timer's rates follow from the frequency as start-up sets them;
// others would stall the machine or make each tick run for minutes.
void CheckRates(const DriverState& d) {
  // Runs on decoded values, after the field limits have bounded OscFreq. A file that gives only
  // one of the two is still checked, against the start value of the other.
  if (d.CyclesPerTick != RunTimerInterval * d.OscFreq)
    Fail("driver.CyclesPerTick is " + std::to_string(d.CyclesPerTick) + ", not " + std::to_string(RunTimerInterval) +
         " x driver.OscFreq (" + std::to_string(RunTimerInterval * d.OscFreq) + ")");
  // With intervals of 1000 and 20, for example, only 50 would be accepted.
  if (d.TicksPerSecond != SecTimerInterval / RunTimerInterval)
    Fail("driver.TicksPerSecond is " + std::to_string(d.TicksPerSecond) + ", not " +
         std::to_string(SecTimerInterval / RunTimerInterval));
}

// Written by hand, as the metadata has no field list. Each entry is optional, and none of it
// reaches RestoreMachine, so a missing one cannot change how the machine runs.
void DecodeMetadata(const json& j, SnapshotMetadata& m) {
  if (!j.is_object()) Fail("its metadata is not a group of fields");
  auto field = [&j](const char* name) { return j.find(name); };
  if (auto it = field("TakenAt"); it != j.end()) DecodeValue(*it, m.TakenAt, "Metadata.TakenAt", std::nullopt);
  if (auto it = field("Ticks"); it != j.end()) DecodeValue(*it, m.Ticks, "Metadata.Ticks", FieldLimits{0, INT64_MAX});
  if (auto it = field("Label"); it != j.end()) DecodeValue(*it, m.Label, "Metadata.Label", std::nullopt);
  if (auto it = field("Thumbnail"); it != j.end()) {
    // Only the type is checked. The bytes are kept undecoded, so whoever shows the picture must
    // expect that it may not be a valid PNG.
    if (!it->is_binary()) Fail("Metadata.Thumbnail is not a picture");
    m.Thumbnail = it->get_binary();
  }
  if (auto it = field("Extra"); it != j.end()) {
    if (!it->is_object()) Fail("Metadata.Extra is not a group of fields");
    m.Extra = *it;
  }
}

void DecodeRoms(const json& j, std::map<std::string, std::string>& roms) {
  if (!j.is_object()) Fail("its ROM hashes are not a group of names");
  // The form of a hash is not checked: DifferingRoms only compares texts, so a malformed one
  // counts as a different ROM.
  for (const auto& [name, hash] : j.items()) {
    if (!hash.is_string()) Fail("the hash of " + name + " is not a text");
    roms[name] = hash.get<std::string>();
  }
}

// The order of the checks gives the most useful message: the magic comes first, so a foreign file
// is not called damaged, and the version comes before the machine, so a newer format is refused as
// such and not for the first field that does not fit.
SnapshotFile DecodeDocument(std::span<const uint8_t> bytes) {
  if (bytes.empty()) Fail("the file is empty");
  if (bytes.size() < MagicLength || !std::equal(bytes.begin(), bytes.begin() + MagicLength, SnapshotMagic))
    Fail("it is not a Dravik snapshot");
  std::optional<json> parsed = ParseCborDocument(bytes.subspan(MagicLength));
  if (!parsed) Fail("it is damaged or cut short");
  json& doc = *parsed;
  if (!doc.is_object() || !doc.contains("Version") || !doc["Version"].is_number_integer())
    Fail("it has no format version");
  SnapshotFile file;
  int64_t version = doc["Version"].get<int64_t>();
  if (version > SnapshotFormatVersion)
    Fail("it was made by a newer Dravik (snapshot format " + std::to_string(version) + "; this one reads formats up to " +
         std::to_string(SnapshotFormatVersion) + ")");
  if (version < 1) Fail("its format version " + std::to_string(version) + " is unknown");
  file.Version = int(version);
  if (!doc.contains("Machine")) Fail("it holds no machine");
  // Must come before DecodeMachine: a fresh MachineSnapshot has empty rows, and each region is
  // inflated to the size its row already has.
  file.Machine.Memory = StartMemory();
  DecodeMachine(doc["Machine"], file.Machine);
  // These checks compare fields with each other, so they wait until every section is decoded.
  CheckHostFiles(file.Machine);
  CheckRates(file.Machine.Driver);
  if (doc.contains("Roms")) DecodeRoms(doc["Roms"], file.RomHashes);
  if (doc.contains("Metadata")) DecodeMetadata(doc["Metadata"], file.Metadata);
  return file;
}

// --- Host time, hashes, files ------------------------------------------------------

std::string UtcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm utc{};
  gmtime_r(&now, &utc);
  // The text takes 20 characters for a four-digit year, so it fits with its terminator.
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// The LCD as the face shows it, at twice its size, as PNG bytes. The frame
// is rendered for the picture only: the machine's own frame stays as the
// window last drew it.
std::vector<uint8_t> ThumbnailPng() {
  constexpr int Scale = 2, Width = LcdPixelWidth * Scale, Height = LcdPixelHeight * Scale;
  std::array<uint8_t, LcdCells> frame = Lcd.LcdFrame;
  LcdRender();
  // Has to be taken between the render and the line that puts the old frame back.
  LcdPicture picture = CurrentLcdPicture();
  Lcd.LcdFrame = frame;
  std::vector<uint8_t> grey = ScaledLcdPicture(picture, Scale, false);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = Width;
  image.height = Height;
  image.format = PNG_FORMAT_GRAY;
  png_alloc_size_t size = 0;
  std::vector<uint8_t> png;
  // The first call only measures; the second writes into that much room and sets size to the bytes
  // used. Width is the row stride, one byte for each grey pixel. On failure the result is empty,
  // and the snapshot is still taken.
  if (png_image_write_get_memory_size(image, size, 0, grey.data(), Width, nullptr)) {
    png.resize(size);
    if (png_image_write_to_memory(&image, png.data(), &size, 0, grey.data(), Width, nullptr)) png.resize(size);
    else png.clear();
  }
  png_image_free(&image);
  return png;
}

std::string HexDigest(sha256_ctx& context) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  // Also resets the context, so a second call would not give the same digest.
  sha256_digest(&context, SHA256_DIGEST_SIZE, digest);
  static constexpr char digits[] = "0123456789abcdef";
  std::string hex;
  for (uint8_t b : digest) {
    // High half first: 0x3F gives "3f". Keep the lower case, since hashes are compared as text
    // with those in existing files.
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}

std::string LoadFailure(const fs::path& path, const std::string& reason) {
  return "Cannot load the snapshot " + path.string() + ": " + reason;
}

// --- Comparison ----------------------------------------------------------------------

std::string ShowScalar(const json& j) {
  // Numbers above 9 also in hexadecimal: addresses, registers, bit masks.
  bool aboveNine = j.is_number_unsigned() ? j.get<uint64_t>() > 9 : j.is_number_integer() && j.get<int64_t>() > 9;
  // 255 shows as "255 (0xFF)", while 7 and -3 stay plain. Only positive numbers get inside, so
  // reading them as unsigned cannot wrap.
  if (aboveNine) {
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX", static_cast<unsigned long long>(j.get<uint64_t>()));
    return j.dump() + " (" + hex + ")";
  }
  return j.dump();
}

constexpr size_t ShownBytes = 8;

// Shows the bytes from "from" up to but not including "to", at most ShownBytes of them: a run of
// 12 prints eight and then dots, a run of 8 prints no dots.
std::string ShowBytes(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
  std::string out;
  char hex[4];
  for (size_t i = from; i < to && i < bytes.size() && i < from + ShownBytes; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", bytes[i]);
    if (i > from) out += ' ';
    out += hex;
  }
  if (to - from > ShownBytes) out += " ...";
  return out;
}

// Where bytes first..last of a field lie: "name[i-j]", or in memory
// "name 0xADDRESS-0xADDRESS".
using PlaceOfBytes = std::string (*)(const std::string& name, size_t first, size_t last, int region);

std::string Range(const std::string& first, const std::string& last) { return first == last ? first : first + "-" + last; }

// The unnamed region is there only to fit PlaceOfBytes; AddressPlace needs it.
std::string IndexPlace(const std::string& name, size_t first, size_t last, int) {
  return name + "[" + Range(std::to_string(first), std::to_string(last)) + "]";
}

std::string AddressPlace(const std::string& name, size_t first, size_t last, int region) {
  const MemoryRegion& m = MemoryLayout()[region];
  auto address = [&m](size_t index) {
    char text[16];
    // The reverse of the shift in StartMemory: with Shift 1, bytes 6 and 7 both lie at Start + 3,
    // and Range then shows that address once.
    std::snprintf(text, sizeof text, "0x%05X", unsigned(m.Start + int32_t(index >> m.Shift)));
    return std::string(text);
  };
  return name + " " + Range(address(first), address(last));
}

void DiffBytes(const std::string& name, const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, PlaceOfBytes place,
               int region, std::vector<std::string>& out) {
  // Without equal lengths the bytes cannot be paired, so one line with both sizes stands for the
  // whole field.
  if (a.size() != b.size()) {
    out.push_back(name + ": " + std::to_string(a.size()) + " bytes | " + std::to_string(b.size()) + " bytes");
    return;
  }
  for (size_t i = 0; i < a.size();) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    // Gathers a run of differing bytes, with end one past its last. For 00 11 22 33 against 00 10
    // 20 33 the place is [1-2] and the bytes are "11 22 | 10 20". One equal byte ends a run, so
    // differences on either side of it give two lines.
    size_t end = i;
    while (end < a.size() && a[end] != b[end]) ++end;
    out.push_back(place(name, i, end - 1, region) + ": " + ShowBytes(a, i, end) + " | " + ShowBytes(b, i, end));
    i = end;
  }
}

void DiffJson(const std::string& name, const json& a, const json& b, std::vector<std::string>& out) {
  if (a == b) return;
  if (a.is_object() && b.is_object()) {
    // The names of both sides together, so a field only one of them has is still reported, with
    // null for the other.
    std::set<std::string> keys;
    for (const auto& [k, v] : a.items()) keys.insert(k);
    for (const auto& [k, v] : b.items()) keys.insert(k);
    for (const std::string& k : keys) DiffJson(name + "." + k, a.value(k, json()), b.value(k, json()), out);
  } else if (a.is_array() && b.is_array() && a.size() == b.size()) {
    for (size_t i = 0; i < a.size(); ++i) DiffJson(name + "[" + std::to_string(i) + "]", a[i], b[i], out);
  } else if (a.is_binary() && b.is_binary()) {
    DiffBytes(name, a.get_binary(), b.get_binary(), IndexPlace, 0, out);
  } else {
    // Also reached by lists of different lengths, such as two action queues, which are shown
    // whole, and by values of different types.
    out.push_back(name + ": " + ShowScalar(a) + " | " + ShowScalar(b));
  }
}

}  // namespace

std::map<std::string, std::string> LoadedRomHashes() {
  std::map<std::string, sha256_ctx> contexts;
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    // Leaves out RAM, rows with no host memory and rows without a name.
    if (m.Writable || !m.Host || !m.FileName || !*m.FileName) continue;
    // Regions that share a file name feed one hash, in the order of the map, so changing that
    // order changes the hash. Digests are therefore taken only after the loop.
    auto [it, fresh] = contexts.try_emplace(m.FileName);
    if (fresh) sha256_init(&it->second);
    sha256_update(&it->second, size_t(RegionHostSize(r)), m.Host);
  }
  std::map<std::string, std::string> hashes;
  for (auto& [name, context] : contexts) hashes[name] = HexDigest(context);
  return hashes;
}

std::optional<SnapshotFile> TakeSnapshot(const std::string& label, std::string& error) {
  SnapshotFile file;
  CaptureMachine(file.Machine);
  HostFileSnapshot& transfer = file.Machine.Comm.TransferFile;
  // In memory the name stays as the transfer was started with. A file needs it relative to the
  // current directory, and decoding refuses any other, so the snapshot fails now instead of when
  // it is loaded.
  if (transfer.Open) {
    std::string name = NameInCurrentDirectory(transfer.Name);
    if (name.empty()) {
      error = "the serial transfer's file " + transfer.Name + " lies outside the current directory";
      return std::nullopt;
    }
    transfer.Name = name;
  }
  file.RomHashes = LoadedRomHashes();
  file.Metadata.TakenAt = UtcNow();
  file.Metadata.Ticks = Driver.TickCount;
  file.Metadata.Thumbnail = ThumbnailPng();
  file.Metadata.Label = label;
  return file;
}

// Throws std::runtime_error when an action has no name or compression fails; the caller has to
// catch it.
std::vector<uint8_t> EncodeSnapshot(const SnapshotFile& file) {
  // Starts as an empty map so that a machine without ROMs writes {} and not null, which DecodeRoms
  // would refuse.
  json roms = json::object();
  for (const auto& [name, hash] : file.RomHashes) roms[name] = hash;
  json doc = {{"Version", file.Version},
              {"Machine", EncodeMachine(file.Machine, {true})},
              {"Roms", roms},
              {"Metadata", EncodeMetadata(file.Metadata)}};
  // to_cbor appends to the vector, so the magic stays in front.
  std::vector<uint8_t> bytes(SnapshotMagic, SnapshotMagic + MagicLength);
  json::to_cbor(doc, bytes);
  return bytes;
}

std::optional<SnapshotFile> DecodeSnapshot(std::span<const uint8_t> bytes, std::string& error) {
  try {
    return DecodeDocument(bytes);
  } catch (const SnapshotError& e) {
    error = e.Message;
    return std::nullopt;
  }
}

std::vector<std::string> DifferingRoms(const SnapshotFile& file) {
  std::map<std::string, std::string> loaded = LoadedRomHashes();
  std::set<std::string> names;
  for (const auto& [name, hash] : loaded) names.insert(name);
  for (const auto& [name, hash] : file.RomHashes) names.insert(name);
  std::vector<std::string> differing;
  for (const std::string& name : names) {
    auto a = loaded.find(name);
    auto b = file.RomHashes.find(name);
    // A ROM that only one side has counts as differing, so a file without hashes differs in every
    // loaded ROM.
    if (a == loaded.end() || b == file.RomHashes.end() || a->second != b->second) differing.push_back(name);
  }
  return differing;
}

StateFileResult SaveStateFile(const fs::path& path, const std::string& label, const json& extra) {
  std::string error;
  std::optional<SnapshotFile> file = TakeSnapshot(label, error);
  std::vector<uint8_t> bytes;
  if (file) {
    // Anything but a map is replaced by an empty one, because DecodeMetadata would refuse the file
    // otherwise.
    file->Metadata.Extra = extra.is_object() ? extra : json::object();
    try {
      bytes = EncodeSnapshot(*file);
    } catch (const std::exception& e) {
      error = e.what();
      // Keeps the step below from replacing the file at path with no bytes.
      file.reset();
    }
  }
  // errno is read right after the failed call, before anything else can change it.
  if (file && !ReplaceFile(path, bytes.data(), int32_t(bytes.size()), 0)) error = std::strerror(errno);
  if (!error.empty()) return {false, "Cannot save the snapshot " + path.string() + ": " + error, {}};
  return {};
}

std::optional<SnapshotFile> ReadStateFile(const fs::path& path, std::string& error) {
  std::string reason;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, MaxFileSize, reason);
  // A failed read skips the decoding, so reason comes from whichever step failed.
  std::optional<SnapshotFile> file = bytes ? DecodeSnapshot(*bytes, reason) : std::nullopt;
  if (!file) error = LoadFailure(path, reason);
  return file;
}

StateFileResult LoadStateFile(const fs::path& path, RomCheck roms, SnapshotFile* loaded) {
  std::string error;
  std::optional<SnapshotFile> file = ReadStateFile(path, error);
  if (!file) return {false, error, {}};
  std::vector<std::string> differing = DifferingRoms(*file);
  // Settled before RestoreMachine, so a refusal leaves the running machine untouched. With any
  // other RomCheck the load goes on, and a successful result does not list the differing ROMs.
  if (!differing.empty() && roms == RomCheck::Refuse) {
    std::string names;
    for (const std::string& name : differing) names += (names.empty() ? "" : ", ") + name;
    return {false, LoadFailure(path, "it was taken with other ROM images: " + names), differing};
  }
  if (RestoreResult r = RestoreMachine(file->Machine); !r.Ok) return {false, LoadFailure(path, r.Error), {}};
  // Only after the restore, which still needs the machine; on failure the caller's object keeps
  // its old contents.
  if (loaded) *loaded = std::move(*file);
  return {};
}

StateFileResult LoadStateFileToRun(const fs::path& path, RomCheck roms) {
  StateFileResult result = LoadStateFile(path, roms);
  // The restore brings back the BreakFlag of the saved machine, so clearing it any earlier would
  // have no effect.
  if (result.Ok) Driver.BreakFlag = false;
  return result;
}

std::vector<std::string> DiffSnapshots(const MachineSnapshot& a, const MachineSnapshot& b) {
  // Stays empty when no listed field and no memory byte differs. ROM rows are empty on both sides
  // and add nothing.
  std::vector<std::string> out;
  for (int r = 0; r < RegionCount; ++r)
    DiffBytes(MemoryLayout()[r].FileName, a.Memory[r], b.Memory[r], AddressPlace, r, out);
  // Memory is shown by address above.
  json ja = EncodeMachine(a, {false}), jb = EncodeMachine(b, {false});
  ja["bus"].erase("Memory");
  jb["bus"].erase("Memory");
  // Both sides hold the same sections, so each lookup in jb finds its partner. Sections come out
  // sorted by name, as json keeps its keys, not in file order.
  for (const auto& [section, fields] : ja.items()) DiffJson(section, fields, jb[section], out);
  return out;
}
