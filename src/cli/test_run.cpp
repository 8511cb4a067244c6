/*
 * Runs one read test script against a fresh copy of its machine directory and turns the result
 * into a TestOutcome. RunTest builds a TestRun, whose Run starts the machine in the copy, loads
 * the optional start state, attaches the test's serial line and hands the steps to Do in order.
 * Emulated time passes only through RunTicks, which also holds the test to its timeout. An
 * expectation that is not met throws StepFailure and gives a failed outcome, while a BadTestFile
 * travels on to RunTest and gives a bad one. With update set, found values go into a copy of the
 * JSON document or into the expected files instead of failing, and Run writes the document back at
 * the end.
 */
#include "cli/test_run.h"

#include <png.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/machine_run.h"
#include "cli/vector_io.h"
#include "frontend/comm.h"
#include "frontend/snapshot_file.h"
#include "frontend/startup.h"
#include "peripherals/comm_link.h"
#include "peripherals/dos.h"
#include "peripherals/host_file.h"
#include "peripherals/lcd_text.h"
#include "processor/cpu_state.h"

namespace fs = std::filesystem;

namespace {

// An expectation not met, or a wait that ran out: ends the test as failed.
struct StepFailure {
  // Ready to print: it ends in a newline, and Run copies it into the outcome unchanged.
  std::string Report;
};

// The JSON dump adds the quotes and escapes control characters, so a line break in a searched text
// shows as \n and the report stays on one line. The text must be valid UTF-8, or dump throws.
std::string Quoted(const std::string& s) { return TestJson(s).dump(); }

// A stream drops trailing zeros, which std::to_string would keep: 300 gives "300 s" and 0.5 gives
// "0.5 s".
std::string Seconds(double s) {
  std::ostringstream out;
  out << s << " s";
  return out.str();
}

// digits is a minimum, not a limit: 10 with 2 digits gives 0x0A, and 0x1234 with 2 digits still
// gives 0x1234.
std::string Hex(int64_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<long long>(value));
  return text;
}

// A regular file's bytes; a pipe or device in its place is not waited on.
std::string ReadBytes(const fs::path& path, bool& ok) {
  std::string error;
  std::optional<std::vector<uint8_t>> bytes = ReadWholeFile(path, MaxTestFileBytes, error);
  // An empty file and an unreadable one both return an empty string; only ok tells them apart, so
  // callers have to look at it.
  ok = bytes.has_value();
  return ok ? std::string(bytes->begin(), bytes->end()) : std::string();
}

// "AB  " has its last non-blank at 1 and is erased from 2. For a row of blanks find_last_not_of
// gives npos, which wraps to 0 when 1 is added, so the whole row is erased.
std::string TrimmedRight(std::string s) { return s.erase(s.find_last_not_of(' ') + 1); }

// Characters on the screen, for lining up the columns of a report.
size_t Width(const std::string& utf8) {
  // Counts the bytes that begin a UTF-8 character by leaving out continuation bytes (10xxxxxx):
  // "é" is C3 A9 in UTF-8 and counts as 1.
  return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (uint8_t(c) & 0xC0) != 0x80; }));
}

// Trailing blanks are cut here, so whatever is compared with these rows must be trimmed as well,
// as ExpectText does.
std::vector<std::string> ScreenRows() {
  std::vector<std::string> rows;
  for (const std::string& row : ReadLcdText()) rows.push_back(TrimmedRight(row));
  return rows;
}

std::string ScreenReport(const std::vector<std::string>& rows) {
  std::string out;
  for (size_t i = 0; i < rows.size(); ++i) out += "    " + std::to_string(i + 1) + " |" + rows[i] + "\n";
  return out;
}

// The four rows side by side, "!" before each that differs.
std::string SideBySide(const std::vector<std::string>& expected, const std::vector<std::string>& found) {
  // Starting from the heading's own length keeps width at 8 or more, so the unsigned width - 8
  // below cannot wrap. With rows of 20 characters the heading is followed by 20 - 8 + 3 = 15
  // blanks.
  size_t width = std::string("expected").size();
  for (const std::string& e : expected) width = std::max(width, Width(e));
  std::string out = "      expected" + std::string(width - 8 + 3, ' ') + "found\n";
  // Both lists are read with the same index, so found needs at least as many rows as expected.
  for (size_t i = 0; i < expected.size(); ++i) {
    out += expected[i] == found[i] ? "    " : "  ! ";
    out += std::to_string(i + 1) + " " + expected[i] + std::string(width - Width(expected[i]) + 3, ' ') + found[i] + "\n";
  }
  return out;
}

// The far end of the serial line during a test: queued bytes go to the
// machine's receiver, everything it transmits is kept. Xon/Xoff from the
// machine pause the sending, as in the transfer window.
class TestSerialLine : public CommEndpoint {
 public:
  int NextSendByte() override {
    // -1 stands for no byte to send. While paused the queue keeps its bytes, and they follow in
    // order after an Xon.
    if (paused_ || queue_.empty()) return -1;
    uint8_t b = queue_.front();
    queue_.pop_front();
    return b;
  }
  void ReceiveByte(uint8_t byte) override {
    // The flow control bytes also go into received_ below, so an expect_serial text has to include
    // them.
    if (byte == XoffByte) paused_ = true;
    if (byte == XonByte) paused_ = false;
    received_ += char(byte);
  }
  void Send(const std::string& bytes) { queue_.insert(queue_.end(), bytes.begin(), bytes.end()); }
  // Everything since the start of the test; nothing clears it, not even loading a state.
  const std::string& Received() const { return received_; }

 private:
  std::deque<uint8_t> queue_;
  std::string received_;
  bool paused_ = false;
};

// Copies the directory from (links followed) into the existing directory
// to, entries in name order. Only directories and regular files are
// copied: a pipe would keep the copy waiting and a device is no machine
// file. The first file that cannot be copied, and why; empty when all
// were.
std::string CopyMachineFiles(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  std::vector<fs::path> entries;
  // The names are collected before anything is copied, because a directory gives them in no fixed
  // order and sorting makes the first reported error the same each time. A failure while listing
  // ends the loop through ec and is reported after it.
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(it->path());
  if (ec) return from.string() + ": " + ec.message();
  std::sort(entries.begin(), entries.end());
  for (const fs::path& entry : entries) {
    const fs::path target = to / entry.filename();
    // status follows links, so a link to a directory is copied as a directory with its contents,
    // and a link to a file as a file.
    const fs::file_status status = fs::status(entry, ec);
    if (ec) return entry.string() + ": " + ec.message();
    if (fs::is_directory(status)) {
      // create_directory also returns false when the directory is already there, without setting
      // ec; only a set ec is an error.
      if (!fs::create_directory(target, ec) && ec) return entry.string() + ": " + ec.message();
      if (std::string error = CopyMachineFiles(entry, target); !error.empty()) return error;
    } else if (!fs::is_regular_file(status)) {
      return entry.string() + ": it is not a regular file";
    } else if (!fs::copy_file(entry, target, ec)) {
      return entry.string() + ": " + ec.message();
    }
  }
  return {};
}

// A fresh copy of the machine directory under /tmp, removed afterwards.
class MachineCopy {
 public:
  explicit MachineCopy(const TestScript& script) {
    // mkdtemp writes the final name over the six X characters in place, so it needs this writable
    // string and not a constant.
    std::string name = (fs::temp_directory_path() / "dravik-test-XXXXXX").string();
    if (!mkdtemp(name.data())) throw BadTestFile(script.File, 0, "cannot make a temporary copy of the machine");
    path_ = name;
    if (std::string error = CopyMachineFiles(script.Machine, path_); !error.empty())
      throw BadTestFile(script.File, 0, "cannot copy the machine directory " + script.Machine.string() + ": " + error);
  }
  ~MachineCopy() {
    std::error_code ec;
    // Run has made the copy the current directory; the process steps out of it before it is
    // removed. The error codes are ignored because a destructor must not throw.
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(path_, ec);
  }
  // Each object owns its directory; a second one with the same path would remove it while the
  // first still uses it.
  MachineCopy(const MachineCopy&) = delete;
  MachineCopy& operator=(const MachineCopy&) = delete;
  const fs::path& Path() const { return path_; }

 private:
  fs::path path_;
};

// Rgb holds three bytes a pixel, row after row without padding, so two pictures of equal size can
// be compared as plain vectors.
struct Picture {
  int Width = 0, Height = 0;
  std::vector<uint8_t> Rgb;
};

bool ReadPng(const fs::path& path, Picture& picture) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  // The format has to be set before PNG_IMAGE_SIZE, which works out the buffer from it. Asking for
  // RGB makes libpng convert grey, palette or alpha pictures, so pictures compare by colour and
  // not by how they were stored.
  image.format = PNG_FORMAT_RGB;
  picture.Rgb.resize(PNG_IMAGE_SIZE(image));
  bool ok = png_image_finish_read(&image, nullptr, picture.Rgb.data(), 0, nullptr) != 0;
  picture.Width = int(image.width);
  picture.Height = int(image.height);
  png_image_free(&image);
  return ok;
}

// One run of one script. The script is held by reference and must outlive this object; ticks,
// updates and serial bytes build up over the run, so each test needs a new object.
class TestRun {
 public:
  TestRun(const TestScript& script, bool update) : script_(script), update_(update) {}

  TestOutcome Run() {
    TestOutcome outcome;
    // Lives until Run returns, so the copy is still there while the machine is closed and the test
    // file is saved.
    MachineCopy copy(script_);
    fs::current_path(copy.Path());  // where the machine reads its files, as run does
    StartMachine((copy.Path() / "dravik-cli").string());
    // Checked after the start and before the first step, so that no step works on a disk directory
    // outside the copy.
    if (!IsInside(copy.Path(), Dos.DiskPath))
      throw BadTestFile(script_.File, 0, "the machine's disk directory " + Dos.DiskPath + " lies outside its directory");
    // Step 0 makes a state that cannot be loaded a fault of the file as a whole and not of a step.
    if (script_.State) LoadState(0, *script_.State);
    SetCommEndpoint(&serial_);
    limit_ = TickAt(script_.Timeout);
    try {
      for (const TestStep& step : script_.Steps) {
        // Set before the step runs, so a failure leaves the number of the step that failed; 0
        // after the loop means that all steps passed.
        outcome.Step = step.Number;
        Do(step);
      }
      outcome.Step = 0;
    } catch (const StepFailure& failure) {
      outcome.Status = TestStatus::Failed;
      outcome.Report = failure.Report;
    }
    // serial_ belongs to this object, so the machine must let go of it before the object ends.
    SetCommEndpoint(nullptr);
    StartupClose(ImageSaving::Discard);
    // Taken from the ticks that were run, not from the machine's clock, so loading a state during
    // the test does not set it back.
    outcome.EmulatedSeconds = double(tick_) * RunTimerInterval / 1000;
    outcome.Updates = updates_;
    // Reached after a failed step too: values updated by the steps before it are still written.
    if (!updates_.empty()) SaveTestFile();
    return outcome;
  }

 private:
  [[noreturn]] void Fail(const TestStep& step, const std::string& what, const std::string& details = "") const {
    // The line break comes after what, so details must be whole lines, each ending in its own
    // break.
    throw StepFailure{"  step " + std::to_string(step.Number) + " (" + StepName(step.Kind) + "): " + what + "\n" + details};
  }
  [[noreturn]] void Bad(const TestStep& step, const std::string& what) const {
    throw BadTestFile(script_.File, step.Number, what);
  }

  // Runs ticks; the test fails when its timeout runs out on the way.
  void RunTicks(const TestStep& step, int64_t count) {
    for (int64_t i = 0; i < count; ++i) {
      // Tested before each tick, so exactly limit_ ticks can run. A step that needs no ticks still
      // passes once the limit is reached.
      if (tick_ >= limit_) Fail(step, "the test's timeout of " + Seconds(script_.Timeout) + " ran out");
      RunTick();
      ++tick_;
    }
  }

  // Writes a found value into the step of the test file instead of failing.
  bool Update(const TestStep& step, const std::string& key, const TestJson& value) {
    if (!update_) return false;
    // Steps are numbered from 1 and the JSON array from 0. This changes doc_, the run's own copy,
    // and the script stays as read.
    TestJson& object = doc_["steps"][size_t(step.Number - 1)];
    // An empty key replaces the step's whole value, as for serial bytes; otherwise only that
    // member changes, such as one register, and its neighbours stay.
    if (key.empty()) object[StepName(step.Kind)] = value;
    else object[StepName(step.Kind)][key] = value;
    std::string update = "step " + std::to_string(step.Number) + " (" + StepName(step.Kind) + ")";
    // ExpectRegisters calls this once for each differing register, so the same step can come
    // several times in a row; it is listed once.
    if (updates_.empty() || updates_.back() != update) updates_.push_back(update);
    return true;
  }

  bool UpdateFile(const TestStep& step, const fs::path& file, const std::string& bytes) {
    if (!update_) return false;
    // An expected file that cannot be written makes the test bad and not failed, since the machine
    // did nothing wrong.
    if (!ReplaceFile(file, bytes)) Bad(step, "cannot write " + file.string());
    updates_.push_back("step " + std::to_string(step.Number) + " (" + StepName(step.Kind) + "): " + file.filename().string());
    return true;
  }

  // One value on one line, with the spaces people write.
  static std::string Compact(const TestJson& v) {
    std::string out;
    // Calls itself for nested values, so {"a":[1,2]} becomes {"a": [1, 2]}. An empty out marks the
    // first item, which works because no value is written as empty text.
    if (v.is_object()) {
      for (auto it = v.begin(); it != v.end(); ++it)
        out += (out.empty() ? "" : ", ") + TestJson(it.key()).dump() + ": " + Compact(it.value());
      return "{" + out + "}";
    }
    if (v.is_array()) {
      for (const TestJson& item : v) out += (out.empty() ? "" : ", ") + Compact(item);
      return "[" + out + "]";
    }
    return v.dump();
  }

  // The file as people write it: a key a line, a step a line.
  static std::string TestFileText(const TestJson& doc) {
    std::string out = "{\n";
    for (auto it = doc.begin(); it != doc.end(); ++it) {
      out += "  " + TestJson(it.key()).dump() + ": ";
      if (it.key() == "steps" && it.value().is_array() && !it.value().empty()) {
        out += "[\n";
        // The last step is told by its address, not its value, so an equal step earlier in the
        // list still gets its comma. The loop must therefore go by reference.
        for (const TestJson& step : it.value()) out += "    " + Compact(step) + (&step == &it.value().back() ? "\n" : ",\n");
        out += "  ]";
      } else {
        out += Compact(it.value());
      }
      out += std::next(it) == doc.end() ? "\n" : ",\n";
    }
    return out + "}\n";
  }

  void SaveTestFile() {
    // Replaced whole, so a failed write leaves the test file as it was.
    if (!ReplaceFile(script_.Dir / script_.File.filename(), TestFileText(doc_)))
      throw BadTestFile(script_.File, 0, "cannot be written");
  }

  void Do(const TestStep& step) {
    switch (step.Kind) {
      case StepKind::Type: Type(step); break;
      case StepKind::Key: Key(step); break;
      case StepKind::Wait: RunTicks(step, TickAt(step.Seconds)); break;
      case StepKind::WaitForText: WaitForText(step); break;
      case StepKind::ExpectText: ExpectText(step); break;
      case StepKind::ExpectPng: ExpectPng(step); break;
      case StepKind::ExpectMemory: ExpectMemory(step); break;
      case StepKind::ExpectRegisters: ExpectRegisters(step); break;
      // Only queues the bytes. They go out while later steps run ticks, so a wait is needed before
      // checking what they caused.
      case StepKind::SendSerial: serial_.Send(step.FromFile ? ReadTestBytes(step) : step.Text); break;
      case StepKind::ExpectSerial: ExpectSerial(step); break;
      case StepKind::ExpectDiskFile: ExpectDiskFile(step); break;
      case StepKind::SaveState: SaveState(step); break;
      case StepKind::LoadState: LoadState(step.Number, step.File); break;
    }
  }

  // The test's end of the serial line stays: what the machine sent so far
  // was sent whatever state it is put back to.
  void LoadState(int stepNumber, const fs::path& file) {
    StateFileResult r = LoadStateFileToRun(file);
    if (!r.Ok) throw BadTestFile(script_.File, stepNumber, r.Error);
    // Attached again after each load, so that the machine goes on talking to the same line, with
    // its queue and received bytes kept.
    SetCommEndpoint(&serial_);
  }

  void SaveState(const TestStep& step) {
    StateFileResult r = SaveStateFile(step.File, script_.Name + " step " + std::to_string(step.Number));
    if (!r.Ok) Bad(step, r.Error);
  }

  std::string ReadTestBytes(const TestStep& step) const {
    bool ok = false;
    std::string bytes = ReadBytes(step.File, ok);
    if (!ok) Bad(step, "cannot read " + step.File.string());
    return bytes;
  }

  // Each character is held for 5 ticks, then no key for 5, as run --type does.
  void Type(const TestStep& step) {
    std::vector<TypedKey> keys;
    for (char c : step.Text) keys.push_back(TypedKeyOf(c));
    TypeKeys(keys, [&](int64_t ticks) {
      RunTicks(step, ticks);
      return false;
    });
  }

  // The mouse holds the key for at least one tick.
  void Key(const TestStep& step) {
    MousePress(step.Key);
    // A hold that rounds to 0 ticks would press and release with no time between for the machine
    // to see the key.
    RunTicks(step, std::max<int64_t>(1, TickAt(step.Seconds)));
    MouseRelease(step.Key);
  }

  bool TextShows(const TestStep& step) const {
    std::vector<std::string> rows = ScreenRows();
    std::string screen = rows[0];
    // Rows are joined with line breaks, so a text can span rows, as in "AB\nCD". Blanks at the end
    // of a row are already cut and cannot be matched.
    for (size_t i = 1; i < rows.size(); ++i) screen += "\n" + rows[i];
    return step.Regex ? std::regex_search(screen, step.Pattern) : screen.find(step.Text) != std::string::npos;
  }

  void WaitForText(const TestStep& step) {
    const int64_t end = tick_ + TickAt(step.Seconds);
    // The screen is checked before any tick, so a text that already shows costs no time and a
    // timeout of 0 means one look. The last look comes at the deadline itself, after the final
    // tick.
    while (!TextShows(step)) {
      if (tick_ >= end)
        Fail(step, (step.Regex ? "no match for " + Quoted(step.Text) : Quoted(step.Text) + " did not show") +
                       " within " + Seconds(step.Seconds) + "; the screen:", ScreenReport(ScreenRows()));
      RunTicks(step, 1);
    }
  }

  void ExpectText(const TestStep& step) {
    std::vector<std::string> found = ScreenRows();
    if (step.Line) {
      const std::string& row = found[size_t(step.Line - 1)];
      // Both sides are trimmed, so blanks at the end never matter. With update the trimmed row is
      // what gets written.
      if (TrimmedRight(step.Text) == row || Update(step, "", row)) return;
      Fail(step, "row " + std::to_string(step.Line) + " differs",
           "    expected |" + step.Text + "\n    found    |" + row + "\n");
    }
    std::vector<std::string> expected;
    for (const std::string& line : step.Lines) expected.push_back(TrimmedRight(line));
    if (expected == found || Update(step, "", found)) return;
    Fail(step, "the screen differs", SideBySide(expected, found));
  }

  bool UpdatePicture(const TestStep& step, const Picture& found) {
    if (!update_ || !WritePng(step.File.string(), found.Rgb, found.Width, found.Height)) return false;
    updates_.push_back("step " + std::to_string(step.Number) + " (expect_png): " + step.File.filename().string());
    return true;
  }

  void ExpectPng(const TestStep& step) {
    // Draws the LCD as it is now; the picture is taken from that drawing on the next line.
    LcdRender();
    Picture found{LcdPictureWidth, LcdPictureHeight, LcdPictureRgb()};
    Picture expected;
    if (!fs::exists(step.File)) {
      if (UpdatePicture(step, found)) return;
      // A missing picture is a fault of the test file, since there is nothing to compare with; a
      // picture that differs is a failure of the machine.
      Bad(step, "no picture " + step.File.string());
    }
    if (!ReadPng(step.File, expected)) Bad(step, step.File.string() + " is not a PNG picture");
    if (expected.Width == found.Width && expected.Height == found.Height && expected.Rgb == found.Rgb) return;
    if (UpdatePicture(step, found)) return;
    // Sizes are settled before WriteDiff, which reads both pictures with the same index.
    if (expected.Width != found.Width || expected.Height != found.Height)
      Fail(step, "the picture is " + std::to_string(expected.Width) + " x " + std::to_string(expected.Height) +
                     ", the LCD " + std::to_string(found.Width) + " x " + std::to_string(found.Height));
    // Placed beside the test file and not in the copy, so it is still there after the run: step 3
    // of "menu" gives menu.step3.diff.png.
    fs::path diff = script_.Dir / (script_.Name + ".step" + std::to_string(step.Number) + ".diff.png");
    int differing = WriteDiff(expected, found, diff);
    Fail(step, std::to_string(differing) + " of " + std::to_string(found.Width * found.Height) +
                   " pixels differ from " + step.File.filename().string(),
         "    differences: " + diff.string() + " (red: dark only on the LCD, blue: dark only in the picture)\n");
  }

  // Same pixels faded, differing ones red or blue; returns how many differ.
  static int WriteDiff(const Picture& expected, const Picture& found, const fs::path& path) {
    std::vector<uint8_t> rgb(found.Rgb.size());
    int differing = 0;
    for (size_t p = 0; p < found.Rgb.size(); p += 3) {
      int e = expected.Rgb[p] + expected.Rgb[p + 1] + expected.Rgb[p + 2];
      int f = found.Rgb[p] + found.Rgb[p + 1] + found.Rgb[p + 2];
      bool same = std::equal(&found.Rgb[p], &found.Rgb[p + 3], &expected.Rgb[p]);
      differing += !same;
      // f runs from 0 to 765, so the faded grey runs from 170 for black to 170 + 85 = 255 for
      // white and never leaves a byte.
      const uint8_t faded = uint8_t(170 + f / 9), red[3] = {255, 0, 0}, blue[3] = {0, 0, 255};
      // A lower sum is darker, so red means the LCD is the darker one. Pixels of different colour
      // but equal sum come out blue.
      const uint8_t* colour = f < e ? red : blue;
      for (int c = 0; c < 3; ++c) rgb[p + c] = same ? faded : colour[c];
    }
    WritePng(path.string(), rgb, found.Width, found.Height);
    return differing;
  }

  static std::string HexBytes(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t b : bytes) {
      if (!out.empty()) out += ' ';
      // Drops the "0x" that Hex puts in front: 10 becomes "0A".
      out += Hex(b, 2).substr(2);
    }
    return out;
  }

  void ExpectMemory(const TestStep& step) {
    std::vector<uint8_t> found;
    // Reads as many bytes as the step expects, so the two lists always have the same length.
    for (size_t i = 0; i < step.Bytes.size(); ++i) found.push_back(uint8_t(PeekHost(step.Address + int32_t(i))));
    if (found == step.Bytes || Update(step, "bytes", HexBytes(found))) return;
    Fail(step, "memory from " + Hex(step.Address, 5) + " differs",
         "    expected " + HexBytes(step.Bytes) + "\n    found    " + HexBytes(found) + "\n");
  }

  void ExpectRegisters(const TestStep& step) {
    std::string details;
    for (const RegisterExpectation& e : step.Registers) {
      int64_t found = e.Field ? e.Field->Get() : Cpu.Reg[e.MainIndex];
      // Fields whose maximum is above 0xFF are shown with 4 digits, the others and the main
      // registers with 2.
      int digits = e.Field && e.Field->Max > 0xFF ? 4 : 2;
      // Goes on after a difference, so that one report names all the registers that differ.
      if (found == e.Value || Update(step, e.Name, Hex(found, digits))) continue;
      details += "    " + e.Name + ": expected " + Hex(e.Value, digits) + ", found " + Hex(found, digits) + "\n";
    }
    if (!details.empty()) Fail(step, "registers differ", details);
  }

  void ExpectSerial(const TestStep& step) {
    const std::string& found = serial_.Received();
    // Compares all bytes sent since the test began, not since the last check: after "AB" was
    // expected and "C" follows, the next step must expect "ABC".
    if (found == step.Text || Update(step, "", TextOfBytes(found))) return;
    Fail(step, "the machine sent other bytes",
         "    expected \"" + EscapedBytes(step.Text) + "\"\n    found    \"" + EscapedBytes(found) + "\"\n");
  }

  void ExpectDiskFile(const TestStep& step) {
    fs::path path = fs::path(Dos.DiskPath) / step.DiskName;
    bool ok = false;
    // ok stays false when there is no regular file, so a missing file and an unreadable one fail
    // alike, with update as well.
    std::string found = fs::is_regular_file(path) ? ReadBytes(path, ok) : "";
    if (!ok) Fail(step, "the disk holds no file " + Quoted(step.DiskName));
    std::string expected = step.FromFile ? ExpectedFileBytes(step) : step.Text;
    if (found == expected) return;
    // Found bytes go to where the expected ones came from: the separate file, or the "text" member
    // of the step.
    if (step.FromFile ? UpdateFile(step, step.File, found) : Update(step, "text", TextOfBytes(found))) return;
    Fail(step, "the disk file " + Quoted(step.DiskName) + " differs",
         "    expected \"" + EscapedBytes(expected) + "\"\n    found    \"" + EscapedBytes(found) + "\"\n");
  }

  // The file to compare with; with update a missing one is written anew.
  std::string ExpectedFileBytes(const TestStep& step) const {
    if (update_ && !fs::exists(step.File)) return {};
    return ReadTestBytes(step);
  }

  const TestScript& script_;
  const bool update_;
  // Initialised from script_, so it must stay declared after it; members are set up in the order
  // of their declaration.
  TestJson doc_ = script_.Doc;
  std::vector<std::string> updates_;
  TestSerialLine serial_;
  int64_t tick_ = 0;
  int64_t limit_ = 0;
};

}  // namespace

// Step 0 here means the file as a whole, as in BadTestFile.
TestOutcome BadOutcome(const BadTestFile& bad) {
  TestOutcome outcome;
  outcome.Status = TestStatus::Bad;
  outcome.Step = bad.Step;
  outcome.Report = std::string("  ") + bad.what() + "\n";
  return outcome;
}

TestOutcome RunTest(const TestScript& script, bool update) {
  try {
    // StepFailure does not reach this point, as Run turns it into an outcome. BadTestFile is
    // itself a std::exception, so its handler must come first or such a test would count as failed
    // instead of bad.
    return TestRun(script, update).Run();
  } catch (const BadTestFile& bad) {
    return BadOutcome(bad);
  } catch (const std::exception& e) {  // the host refused something: a copy, a directory
    TestOutcome outcome;
    outcome.Status = TestStatus::Failed;
    outcome.Report = std::string("  the test could not run: ") + e.what() + "\n";
    return outcome;
  }
}
