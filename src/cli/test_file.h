// Test files of dravik-cli test: a machine directory, an optional state to
// start from, and steps that press keys, wait, and check what the machine
// shows, holds and sends. A test file is outside input: every name in it
// stays inside the test's directory, and any fault makes it a bad file.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "cli/register_fields.h"

using TestJson = nlohmann::ordered_json;

inline constexpr double DefaultTestTimeout = 300;  // emulated seconds for the whole test
inline constexpr uint64_t MaxTestFileBytes = 64 << 20;  // a test file, or a file that a step reads
inline constexpr double DefaultTextTimeout = 10;   // emulated seconds for wait_for_text
inline constexpr double DefaultKeyHold = 0.1;
inline constexpr double MaxTestSeconds = 1e7;
inline constexpr const char* TestFileSuffix = ".test.json";

// A fault in a test file; step is 1-based, 0 for the file as a whole.
class BadTestFile : public std::runtime_error {
 public:
  BadTestFile(const std::filesystem::path& file, int step, const std::string& what);
  int Step;
};

enum class StepKind {
  Type, Key, Wait, WaitForText, ExpectText, ExpectPng, ExpectMemory, ExpectRegisters,
  SendSerial, ExpectSerial, ExpectDiskFile, SaveState, LoadState,
};

// The key of each kind in the file ("type", "wait_for_text", ...).
const char* StepName(StepKind kind);

struct RegisterExpectation {
  std::string Name;                      // as the file gives it
  const RegisterField* Field = nullptr;  // null: the main register MainIndex
  int MainIndex = 0;
  int64_t Value = 0;
};

struct TestStep {
  StepKind Kind;
  int Number;  // 1-based
  // type, wait_for_text, expect_text with a line; send_serial, expect_serial
  // and expect_disk_file: bytes, one a character.
  std::string Text;
  std::vector<std::string> Lines;  // expect_text: the four rows
  int Line = 0;                    // expect_text: 1..4 for one row, 0 for all
  bool Regex = false;
  std::regex Pattern;
  int Key = 0;
  double Seconds = 0;  // key: hold; wait; wait_for_text: timeout
  std::filesystem::path File;  // expect_png, save_state, load_state, and a file of bytes
  bool FromFile = false;       // send_serial and expect_disk_file compare with File
  std::string DiskName;        // expect_disk_file
  int32_t Address = 0;
  std::vector<uint8_t> Bytes;  // expect_memory
  std::vector<RegisterExpectation> Registers;
};

// A test file as read: its machine, its start and its steps.
struct TestScript {
  std::filesystem::path File;  // the test file
  std::filesystem::path Dir;   // its directory, every name's base
  std::string Name;            // the file's name without ".test.json"
  std::filesystem::path Machine;
  std::optional<std::filesystem::path> State;
  double Timeout = DefaultTestTimeout;
  std::vector<TestStep> Steps;
  TestJson Doc;  // the file as read, for --update
};

// Reads and checks a test file. The machine directory, when given, takes
// the place of the file's own. Throws BadTestFile.
TestScript ReadTestFile(const std::filesystem::path& file, const std::optional<std::filesystem::path>& machine = {});

// Every *.test.json under each directory (sorted), and each file as given.
std::vector<std::filesystem::path> CollectTestFiles(const std::vector<std::string>& arguments);

// Bytes as test files write them: each character of the JSON text one byte
// (U+0000-U+00FF). Throws std::invalid_argument for a character above U+00FF.
std::string BytesOfText(const std::string& utf8);
std::string TextOfBytes(const std::string& bytes);  // back to UTF-8
// Bytes for a report: printable ASCII as it is, \r \n \t, others \xNN.
std::string EscapedBytes(const std::string& bytes);

// Whether path is dir or lies inside it, with symbolic links followed.
bool IsInside(const std::filesystem::path& dir, const std::filesystem::path& path);
// Whether name, relative to dir, stays inside dir (symbolic links followed);
// the full path if so.
std::optional<std::filesystem::path> PathInside(const std::filesystem::path& dir, const std::string& name);
// Whether name is a plain file name: no directory part, not "." or "..".
bool PlainFileName(const std::string& name);
