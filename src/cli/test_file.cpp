/*
 * Finds test files and turns their JSON into checked TestScript objects. ReadTestFile parses a
 * file and checks its top level, then hands each step to ReadStep, which recognises the kind by
 * the StepKinds table and lets ReadStepFields read the values. A FieldReader carries the file and
 * the step number along, so that a wrong value ends the reading with a BadTestFile that says where
 * it is. File names in a test pass through PathInside, which holds them to the test's directory.
 * The functions at the end convert between raw bytes and text with one character for each byte.
 */
#include "cli/test_file.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <sstream>

#include "cli/number_option.h"
#include "peripherals/host_file.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd_text.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace fs = std::filesystem;

namespace {

// Ties a kind to its key in the JSON. ReadStep searches the table by name, StepName by kind.
struct StepKindName {
  StepKind Kind;
  const char* Name;
  // The list does not own its elements. Those of the table live as long as the table itself, which
  // is why ReadStep keeps a pointer to a row.
  std::initializer_list<const char*> Extras;  // the other keys the step may have
};

// A new kind needs a row here and a case in ReadStepFields. Without the row, ReadStep does not
// recognise the step and StepName returns an empty string.
const StepKindName StepKinds[] = {
    {StepKind::Type, "type", {}},
    {StepKind::Key, "key", {"hold"}},
    {StepKind::Wait, "wait", {}},
    {StepKind::WaitForText, "wait_for_text", {"regex", "timeout"}},
    {StepKind::ExpectText, "expect_text", {"line"}},
    {StepKind::ExpectPng, "expect_png", {}},
    {StepKind::ExpectMemory, "expect_memory", {}},
    {StepKind::ExpectRegisters, "expect_registers", {}},
    {StepKind::SendSerial, "send_serial", {}},
    {StepKind::ExpectSerial, "expect_serial", {}},
    {StepKind::ExpectDiskFile, "expect_disk_file", {}},
    {StepKind::SaveState, "save_state", {}},
    {StepKind::LoadState, "load_state", {}},
};

const char* const TopLevelKeys[] = {"machine", "state", "timeout", "steps"};

// Writing the text as JSON adds the quotes and escapes what is inside: a"b comes out as "a\"b".
std::string Quoted(const std::string& s) { return TestJson(s).dump(); }

// The regular-expression library compiles a pattern by recursing once per
// character and group, copies a repeated part once per count, and reads
// counts and back-reference numbers into a long without a check: longer
// patterns and larger numbers than these are refused. The screen has 96
// characters.
constexpr size_t MaxPatternLength = 1000;
constexpr long MaxPatternNumber = 1000;

// The first count ("{n", "{n,m") or back-reference ("\\n") of the pattern
// above MaxPatternNumber, as written.
std::optional<std::string> LargePatternNumber(const std::string& pattern) {
  auto numberAt = [&pattern](size_t at) -> std::optional<std::string> {
    size_t end = at;
    while (end < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[end]))) ++end;
    const std::string digits = pattern.substr(at, end - at);
    // The number of digits is checked first, so stol cannot overflow. 1000 passes and 1001 does
    // not; "00005" is refused too, for its five digits.
    if (digits.size() > 4 || (!digits.empty() && std::stol(digits) > MaxPatternNumber)) return digits;
    return std::nullopt;
  };
  // Character classes are not told apart, so "[{2000]" is refused as well, although the brace is
  // no count there.
  for (size_t i = 0; i + 1 < pattern.size(); ++i) {
    if (pattern[i] == '\\') {
      if (auto n = numberAt(i + 1)) return n;
      // Without this skip, the brace of "\{2000" would be taken for the start of a count.
      ++i;  // the escaped character
    } else if (pattern[i] == '{') {
      if (auto n = numberAt(i + 1)) return n;
      // The upper count starts behind the comma: in "{2,5000}" the 2 passes above and 5000 is
      // found here. If the digits run to the end of the pattern, the position is npos and the test
      // below fails.
      const size_t comma = pattern.find_first_not_of("0123456789", i + 1);
      if (comma < pattern.size() && pattern[comma] == ',')
        if (auto n = numberAt(comma + 1)) return n;
    }
  }
  return std::nullopt;
}

// Reads the fields of one step, or of the file's top level (step 0).
class FieldReader {
 public:
  // Keeps a reference to the script, which must outlive the reader.
  FieldReader(const TestScript& script, int step) : script_(script), step_(step) {}

  [[noreturn]] void Fail(const std::string& what) const { throw BadTestFile(script_.File, step_, what); }

  std::string String(const TestJson& v, const std::string& field) const {
    if (!v.is_string()) Fail(Quoted(field) + " must be a string");
    return v.get<std::string>();
  }

  std::string Bytes(const TestJson& v, const std::string& field) const {
    try {
      // A value that is no string throws BadTestFile from String, which is not an invalid_argument
      // and so passes the catch below with its own message.
      return BytesOfText(String(v, field));
    } catch (const std::invalid_argument&) {
      Fail(Quoted(field) + " holds a character above U+00FF; each character stands for one byte");
    }
  }

  double Seconds(const TestJson& v, const std::string& field) const {
    // The type is tested first because get<double> throws for a value that is not a number.
    if (!v.is_number() || !std::isfinite(v.get<double>()) || v.get<double>() < 0 || v.get<double>() > MaxTestSeconds)
      Fail(Quoted(field) + " must be a number of seconds from 0 to 1e7");
    return v.get<double>();
  }

  // Accepts 31 as well as "0x1F". A fraction such as 1.5 is neither an integer nor a string, so n
  // stays empty and it is refused like a number out of range. Both limits are included.
  int64_t Number(const TestJson& v, const std::string& field, int64_t lo, int64_t hi) const {
    std::optional<int64_t> n;
    if (v.is_number_integer()) n = v.get<int64_t>();
    if (v.is_string()) n = ParseCliNumber(v.get<std::string>());
    if (!n || *n < lo || *n > hi)
      Fail(Quoted(field) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi) +
           " (decimal, or hexadecimal as \"0x1F\")");
    return *n;
  }

  // A file named relative to the test's directory, which it must not leave.
  fs::path File(const TestJson& v, const std::string& field) const {
    std::string name = String(v, field);
    // Checks where the path leads, not whether anything exists there.
    std::optional<fs::path> path = PathInside(script_.Dir, name);
    if (!path) Fail(Quoted(field) + ": " + Quoted(name) + " lies outside the test's directory");
    return *path;
  }

  void OnlyKeys(const TestJson& object, std::initializer_list<const char*> keys, const std::string& what) const {
    for (auto it = object.begin(); it != object.end(); ++it)
      if (std::none_of(keys.begin(), keys.end(), [&](const char* k) { return it.key() == k; }))
        Fail("unknown key " + Quoted(it.key()) + " in " + what);
  }

  // The result refers into the object and lasts only as long as that does. The key is looked for
  // first, since indexing a constant JSON object by a missing key is undefined.
  const TestJson& Required(const TestJson& object, const char* key, const std::string& what) const {
    if (!object.contains(key)) Fail(what + " needs " + Quoted(key));
    return object[key];
  }

 private:
  const TestScript& script_;
  int step_;
};

void ReadExpectText(const FieldReader& r, const TestJson& object, TestStep& step) {
  const TestJson& v = object["expect_text"];
  if (object.contains("line")) {
    // Rows count from 1 in the file, and Line keeps that number.
    step.Line = int(r.Number(object["line"], "line", 1, LcdTextRows));
    step.Text = r.String(v, "expect_text");
    return;
  }
  if (!v.is_array() || v.size() != size_t(LcdTextRows))
    r.Fail("\"expect_text\" must be an array of the 4 rows, or a string with \"line\"");
  for (const TestJson& line : v) step.Lines.push_back(r.String(line, "expect_text"));
}

// For example, address "0x100" with bytes "3E 01" expects 0x3E at 256 and 0x01 at 257.
void ReadExpectMemory(const FieldReader& r, const TestJson& v, TestStep& step) {
  if (!v.is_object()) r.Fail("\"expect_memory\" must be an object with \"address\" and \"bytes\"");
  r.OnlyKeys(v, {"address", "bytes"}, "expect_memory");
  step.Address = int32_t(r.Number(r.Required(v, "address", "expect_memory"), "address", 0, AddressSpaceEnd - 1));
  std::istringstream hex(r.String(r.Required(v, "bytes", "expect_memory"), "bytes"));
  for (std::string byte; hex >> byte;) {
    // Bytes are separated by white space and have exactly two characters, so "3E01" is refused and
    // not read as one large number.
    std::optional<int64_t> b = byte.size() == 2 ? ParseCliNumber("0x" + byte) : std::nullopt;
    if (!b) r.Fail("\"bytes\": " + Quoted(byte) + " is not a byte in two hexadecimal digits");
    step.Bytes.push_back(uint8_t(*b));
  }
  if (step.Bytes.empty()) r.Fail("\"bytes\" holds no byte");
  // Each address is checked, as a block may begin in a region and run into a gap. The test against
  // the end comes first, so RegionOf is not asked about addresses beyond it.
  for (size_t i = 0; i < step.Bytes.size(); ++i)
    if (step.Address + int32_t(i) >= AddressSpaceEnd || RegionOf(step.Address + int32_t(i)) < 0)
      r.Fail("\"expect_memory\": address " + std::to_string(step.Address + i) + " lies in no memory region");
}

void ReadExpectRegisters(const FieldReader& r, const TestJson& v, TestStep& step) {
  if (!v.is_object() || v.empty()) r.Fail("\"expect_registers\" must be an object of register names and values");
  for (auto it = v.begin(); it != v.end(); ++it) {
    RegisterExpectation e;
    // Keeps the spelling of the file, while the lookup below uses the lower-case key.
    e.Name = it.key();
    std::string key = it.key();
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    int64_t max = 0xFF;
    // "$7" means main register 7. At most two digits are let through, so stoi cannot overflow;
    // anything longer goes on to the lookup by name.
    if (key.size() > 1 && key[0] == '$' && key.size() <= 3 &&
        std::all_of(key.begin() + 1, key.end(), [](unsigned char c) { return std::isdigit(c); }) &&
        std::stoi(key.substr(1)) < MainRegisterCount) {
      e.MainIndex = std::stoi(key.substr(1));
    } else if ((e.Field = FindRegisterField(key))) {
      // Named registers have limits of their own; the main ones hold a byte.
      max = e.Field->Max;
    } else {
      r.Fail("\"expect_registers\": unknown register " + Quoted(it.key()));
    }
    e.Value = r.Number(it.value(), it.key(), 0, max);
    step.Registers.push_back(e);
  }
}

// send_serial and expect_disk_file: bytes given as "text", or as a "file" of the test's.
void ReadBytesOrFile(const FieldReader& r, const TestJson& v, const std::string& what, TestStep& step) {
  // The caller must have made sure that v is an object. Equal flags mean that both keys or neither
  // are present, and both cases are errors.
  const bool hasText = v.contains("text"), hasFile = v.contains("file");
  if (hasText == hasFile) r.Fail(Quoted(what) + " needs either \"text\" or \"file\"");
  if (hasText) step.Text = r.Bytes(v["text"], "text");
  if (hasFile) {
    step.File = r.File(v["file"], "file");
    // An empty Text is a valid value, so this flag, not the text, tells that the bytes come from a
    // file.
    step.FromFile = true;
  }
}

void ReadExpectDiskFile(const FieldReader& r, const TestJson& v, TestStep& step) {
  if (!v.is_object()) r.Fail("\"expect_disk_file\" must be an object with \"name\" and \"text\" or \"file\"");
  r.OnlyKeys(v, {"name", "text", "file"}, "expect_disk_file");
  step.DiskName = r.String(r.Required(v, "name", "expect_disk_file"), "name");
  if (!PlainFileName(step.DiskName)) r.Fail("\"name\": " + Quoted(step.DiskName) + " is not a plain file name");
  ReadBytesOrFile(r, v, "expect_disk_file", step);
}

void ReadSendSerial(const FieldReader& r, const TestJson& v, TestStep& step) {
  // A plain string is short for an object with just "text".
  if (v.is_string()) {
    step.Text = r.Bytes(v, "send_serial");
    return;
  }
  if (!v.is_object()) r.Fail("\"send_serial\" must be a string, or an object with \"text\" or \"file\"");
  r.OnlyKeys(v, {"text", "file"}, "send_serial");
  ReadBytesOrFile(r, v, "send_serial", step);
}

void ReadStepFields(const FieldReader& r, const TestJson& object, TestStep& step) {
  // ReadStep has set the kind and found this key, so the lookup succeeds.
  const TestJson& v = object[StepName(step.Kind)];
  switch (step.Kind) {
    case StepKind::Type:
      step.Text = r.String(v, "type");
      break;
    case StepKind::Key:
      step.Key = int(r.Number(v, "key", 1, LastMachineKey));
      step.Seconds = object.contains("hold") ? r.Seconds(object["hold"], "hold") : DefaultKeyHold;
      break;
    case StepKind::Wait:
      step.Seconds = r.Seconds(v, "wait");
      break;
    case StepKind::WaitForText:
      step.Text = r.String(v, "wait_for_text");
      step.Seconds = object.contains("timeout") ? r.Seconds(object["timeout"], "timeout") : DefaultTextTimeout;
      if (object.contains("regex")) {
        if (!object["regex"].is_boolean()) r.Fail("\"regex\" must be true or false");
        step.Regex = object["regex"].get<bool>();
      }
      // Length and numbers are checked before the pattern is compiled, since compiling is what the
      // limits protect. Compiling it now reports a wrong pattern before the test runs.
      if (step.Regex) {
        if (step.Text.size() > MaxPatternLength)
          r.Fail("\"wait_for_text\": the pattern is longer than " + std::to_string(MaxPatternLength) + " characters");
        if (std::optional<std::string> n = LargePatternNumber(step.Text))
          r.Fail("\"wait_for_text\": " + Quoted(step.Text) + ": the count or back-reference " + *n + " is above " +
                 std::to_string(MaxPatternNumber));
        try {
          // With multiline, ^ and $ also match at the line breaks inside the text.
          step.Pattern = std::regex(step.Text, std::regex::ECMAScript | std::regex::multiline);
        } catch (const std::regex_error& e) {
          r.Fail("\"wait_for_text\": " + Quoted(step.Text) + " is not a regular expression: " + e.what());
        }
      }
      break;
    case StepKind::ExpectText:
      ReadExpectText(r, object, step);
      break;
    case StepKind::ExpectPng:
    case StepKind::SaveState:
    case StepKind::LoadState:
      step.File = r.File(v, StepName(step.Kind));
      break;
    case StepKind::ExpectMemory:
      ReadExpectMemory(r, v, step);
      break;
    case StepKind::ExpectRegisters:
      ReadExpectRegisters(r, v, step);
      break;
    case StepKind::SendSerial:
      ReadSendSerial(r, v, step);
      break;
    case StepKind::ExpectSerial:
      step.Text = r.Bytes(v, "expect_serial");
      break;
    case StepKind::ExpectDiskFile:
      ReadExpectDiskFile(r, v, step);
      break;
  }
}

// The number counts from 1 and goes into each message; 0 stands for the top level of the file.
TestStep ReadStep(const TestScript& script, const TestJson& object, int number) {
  FieldReader r(script, number);
  if (!object.is_object()) r.Fail("a step must be an object");
  const StepKindName* kind = nullptr;
  // Goes on after the first match, so that a step with two kinds is refused instead of losing one
  // of them.
  for (const StepKindName& k : StepKinds) {
    if (!object.contains(k.Name)) continue;
    if (kind) r.Fail("a step does one thing: it has both " + Quoted(kind->Name) + " and " + Quoted(k.Name));
    kind = &k;
  }
  if (!kind) r.Fail("a step needs one of \"type\", \"key\", \"wait\", \"wait_for_text\", \"expect_...\", "
                    "\"send_serial\", \"save_state\", \"load_state\"");
  // An extra key counts only with its own kind: "hold" is accepted beside "key" but refused beside
  // "wait".
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key() != kind->Name && std::none_of(kind->Extras.begin(), kind->Extras.end(),
                                               [&](const char* e) { return it.key() == e; }))
      r.Fail("unknown key " + Quoted(it.key()) + " in a " + Quoted(kind->Name) + " step");
  TestStep step;
  step.Kind = kind->Kind;
  step.Number = number;
  ReadStepFields(r, object, step);
  return step;
}

TestJson ParseJsonFile(const fs::path& file) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(file, MaxTestFileBytes, error);
  if (!bytes) throw BadTestFile(file, 0, "cannot be read: " + error);
  try {
    return TestJson::parse(bytes->begin(), bytes->end());
  } catch (const TestJson::exception& e) {
    throw BadTestFile(file, 0, std::string("is not valid JSON: ") + e.what());
  }
}

// Appends one UTF-8 character of code point c (below U+0800 here).
void AppendUtf8(std::string& out, unsigned c) {
  // U+00E9 becomes two bytes: 0xE9 >> 6 is 3, giving 0xC3, and the low six bits 0x29 give 0xA9.
  if (c < 0x80) {
    out += char(c);
  } else {
    out += char(0xC0 | c >> 6);
    out += char(0x80 | (c & 0x3F));
  }
}

}  // namespace

// Step 0 leaves the step out of the message: "a.test.json: step 3: ..." against "a.test.json:
// ...".
BadTestFile::BadTestFile(const fs::path& file, int step, const std::string& what)
    : std::runtime_error(file.string() + ": " + (step ? "step " + std::to_string(step) + ": " : "") + what),
      Step(step) {}

const char* StepName(StepKind kind) {
  for (const StepKindName& k : StepKinds)
    if (k.Kind == kind) return k.Name;
  return "";
}

// Both paths are resolved through symbolic links before they are compared, so a link that leads
// out of the directory is noticed. The weak form allows a tail that does not exist yet. With base
// "/t/a", "/t/a/b" becomes "b" and is inside, while "/t/ab" becomes "../ab" and is not. The
// directory itself counts as inside.
bool IsInside(const fs::path& dir, const fs::path& path) {
  std::error_code ec;
  fs::path base = fs::weakly_canonical(fs::absolute(dir), ec);
  if (ec) return false;
  fs::path full = fs::weakly_canonical(fs::absolute(path), ec);
  if (ec) return false;
  fs::path inside = full.lexically_relative(base);
  return !inside.empty() && *inside.begin() != "..";
}

std::optional<fs::path> PathInside(const fs::path& dir, const std::string& name) {
  fs::path relative(name);
  // An absolute name would replace the directory when joined to it, and a NUL would cut the name
  // short in system calls.
  if (name.empty() || relative.is_absolute() || relative.has_root_name() || name.find('\0') != std::string::npos)
    return std::nullopt;
  fs::path full = fs::absolute(dir) / relative;
  if (!IsInside(dir, full)) return std::nullopt;
  return full.lexically_normal();
}

bool PlainFileName(const std::string& name) {
  // The length 3 is given because the constructor would otherwise stop at the NUL and leave it out
  // of the forbidden characters.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

// Throws BadTestFile at the first fault. A machine passed in replaces the file's own, whose
// "machine" key is then neither required nor checked.
TestScript ReadTestFile(const fs::path& file, const std::optional<fs::path>& machine) {
  TestScript script;
  script.File = file;
  // Made absolute first, because a bare file name has an empty parent path.
  script.Dir = fs::absolute(file).parent_path();
  script.Name = file.filename().string();
  // "lcd.test.json" is named "lcd"; a file called just like the suffix keeps its full name.
  if (script.Name.size() > std::string(TestFileSuffix).size() && script.Name.ends_with(TestFileSuffix))
    script.Name.resize(script.Name.size() - std::string(TestFileSuffix).size());
  script.Doc = ParseJsonFile(file);
  FieldReader r(script, 0);
  const TestJson& doc = script.Doc;
  if (!doc.is_object()) r.Fail("must hold a JSON object with \"machine\" and \"steps\"");
  for (auto it = doc.begin(); it != doc.end(); ++it)
    if (std::find_if(std::begin(TopLevelKeys), std::end(TopLevelKeys), [&](const char* k) { return it.key() == k; }) ==
        std::end(TopLevelKeys))
      r.Fail("unknown key " + Quoted(it.key()));
  if (machine) {
    script.Machine = *machine;
  } else {
    script.Machine = r.File(r.Required(doc, "machine", "a test"), "machine");
    if (!fs::is_directory(script.Machine)) r.Fail("\"machine\": " + script.Machine.string() + " is not a directory");
  }
  if (doc.contains("state")) script.State = r.File(doc["state"], "state");
  if (doc.contains("timeout")) script.Timeout = r.Seconds(doc["timeout"], "timeout");
  const TestJson& steps = r.Required(doc, "steps", "a test");
  if (!steps.is_array()) r.Fail("\"steps\" must be an array");
  for (size_t i = 0; i < steps.size(); ++i) script.Steps.push_back(ReadStep(script, steps[i], int(i + 1)));
  return script;
}

// Keeps the order of the arguments and sorts within each directory, because directory iteration
// has no fixed order. A file named directly is taken whatever its suffix and without a look
// whether it exists; one reached twice is listed twice.
std::vector<fs::path> CollectTestFiles(const std::vector<std::string>& arguments) {
  std::vector<fs::path> files;
  for (const std::string& argument : arguments) {
    if (!fs::is_directory(argument)) {
      files.emplace_back(argument);
      continue;
    }
    std::vector<fs::path> found;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(argument))
      if (e.is_regular_file() && e.path().filename().string().ends_with(TestFileSuffix)) found.push_back(e.path());
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

// The inverse of TextOfBytes. UTF-8 writes U+0080 to U+00FF as two bytes led by 0xC2 or 0xC3, so
// another lead byte means a character too large for one byte.
std::string BytesOfText(const std::string& utf8) {
  std::string bytes;
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned char c = utf8[i];
    if (c < 0x80) {
      bytes += char(c);
    } else if ((c == 0xC2 || c == 0xC3) && i + 1 < utf8.size()) {
      // For the bytes C3 A9, 3 << 6 is 0xC0, and with 0x29 that gives 0xE9. The increment also
      // steps over the second byte.
      bytes += char((c & 0x03) << 6 | (uint8_t(utf8[++i]) & 0x3F));
    } else {
      throw std::invalid_argument("a character above U+00FF");
    }
  }
  return bytes;
}

std::string TextOfBytes(const std::string& bytes) {
  std::string text;
  for (unsigned char b : bytes) AppendUtf8(text, b);
  return text;
}

// Makes bytes readable on one line. The backslash is doubled so that an escape cannot be confused
// with the same characters in the data.
std::string EscapedBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char b : bytes) {
    if (b == '\r') out += "\\r";
    else if (b == '\n') out += "\\n";
    else if (b == '\t') out += "\\t";
    else if (b == '\\') out += "\\\\";
    else if (b >= 32 && b <= 126) out += char(b);
    else {
      // Room for the backslash, the x, two digits and the closing NUL.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", b);
      out += escape;
    }
  }
  return out;
}
