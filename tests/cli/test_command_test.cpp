// dravik-cli test: test files run against the demo firmware (and a small
// serial echo program), passing, failing, bad, updated, in parallel and
// reported as JUnit XML.
#include <gtest/gtest.h>
#include <pugixml.hpp>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "frontend/host_files.h"

namespace fs = std::filesystem;
using namespace host_files;

namespace {

// Writes JSON test files into a temporary directory, runs them through the test command and checks
// the exit code and the printed report. SetUp builds a machine directory, WriteTest puts a test
// file beside it, and Test runs the command on whatever path and options it is given. Exit code 0
// stands for all passed, 1 for a failed check and 2 for a bad test file or none found. The Boot
// step waits for a row that holds just the prompt; where it comes first, the steps a test adds are
// reported from number 2 on.
const std::string Boot = R"({"wait_for_text": "^>$", "regex": true, "timeout": 1})";
// 36 bytes with the line end: 34 characters, then CR and LF. The DIR row expected below shows that
// same 36, so a change of this text must change that row too.
const std::string HelloText = "HELLO FROM THE DISK OF THE PLENIX.\r\n";

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class TestCommandTest : public ::testing::Test {
 protected:
  // Gives each test its own machine: ROM images, character set and a disk directory with one known
  // file. They are copies, so a test may add pipes, links or an ini file to the machine without
  // touching the build's data.
  void SetUp() override {
    root = MakeTempDir("dravik-tests");
    ASSERT_FALSE(root.empty());
    fs::path machine = root / "machine";
    fs::create_directories(machine / "disk0");
    for (const char* image : {"rom0.bin", "rom1.bin"}) fs::copy_file(fs::path(DRAVIK_FIRMWARE_DIR) / image, machine / image);
    fs::copy_file(fs::path(DRAVIK_DATA_DIR) / "charset.bin", machine / "charset.bin");
    WriteText(machine / "disk0" / "HELLO.TXT", HelloText);
  }
  void TearDown() override { fs::remove_all(root); }

  // A test file of the demo machine with the given steps (JSON, comma-separated).
  fs::path WriteTest(const std::string& name, const std::string& steps, const std::string& extra = "") {
    // The suffix matters when a directory is run, since files are picked by it. "machine" is
    // resolved from the test file's own directory, which is root here. The extra text is pasted in
    // front of "steps", so it must be whole JSON members ending in a comma. A second call with the
    // same name replaces the file.
    fs::path file = root / (name + ".test.json");
    WriteText(file, "{\"machine\": \"machine\", " + extra + "\"steps\": [" + steps + "]}\n");
    return file;
  }

  CliResult Test(const std::string& arguments) { return RunCli("test " + arguments); }

  fs::path root;
};

// The steps share one running machine, so their order counts: the memory and register values are
// those after DIR has listed the disk, and the serial bytes are those of SEND A. In ASCII the
// bytes 3E 20 are the prompt's ">" and space. Registers may be given as numbers or as hexadecimal
// strings. After key 2 all four rows must read empty, and after key 67 has been held for 0.2 s
// "Sent" must be on the screen again.
TEST_F(TestCommandTest, EveryKindOfStepPasses) {
  WriteText(root / "hello.txt", HelloText);
  fs::path file = WriteTest("all", Boot + R"(,
      {"expect_text": ["Dravik demo 1.0", "Type DIR, TIME or SEND text", ">", ""]},
      {"type": "DIR\n"},
      {"wait_for_text": "HELLO.TXT", "timeout": 2},
      {"expect_text": "HELLO.TXT     36", "line": 3},
      {"expect_memory": {"address": "0x18060", "bytes": "3E 20"}},
      {"expect_registers": {"$20": 3, "$21": 2, "PC": "0x0C80", "ua": 84}},
      {"type": "SEND A\n"},
      {"wait_for_text": "^Sent$", "regex": true, "timeout": 2},
      {"expect_serial": "A\r\n"},
      {"expect_disk_file": {"name": "HELLO.TXT", "text": "HELLO FROM THE DISK OF THE PLENIX.\r\n"}},
      {"expect_disk_file": {"name": "HELLO.TXT", "file": "hello.txt"}},
      {"key": 2}, {"wait": 0.3},
      {"expect_text": ["", "", "", ""]},
      {"key": 67, "hold": 0.2},
      {"wait_for_text": "^Sent$", "regex": true, "timeout": 1})");
  CliResult r = Test(file.string());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(Has(r.Output, "1 passed, 0 failed")) << r.Output;
}

TEST_F(TestCommandTest, SerialStepsTalkToAProgramThatEchoes) {
  fs::path machine = root / "echo";
  CliResult assembled = RunCli("asm " + std::string(DRAVIK_TEST_DATA) + "/cli/data/serial_echo.asm --images " + machine.string());
  ASSERT_EQ(assembled.ExitCode, 0) << assembled.Output;
  // The explicit length keeps the zero byte and the z after it; without it the string would end at
  // "xy".
  WriteText(root / "data.bin", std::string("xy\0z", 4));
  WriteText(root / "echo.test.json", R"({"machine": "echo", "steps": [
      {"send_serial": "abc"}, {"wait": 0.1}, {"expect_serial": "abc"},
      {"send_serial": {"file": "data.bin"}}, {"wait": 0.1}, {"expect_serial": "abcxy\u0000z"},
      {"send_serial": {"text": "\u00ff\u0013ghi"}}, {"wait": 0.2},
      {"expect_serial": "abcxy\u0000z\u00ff\u0013g"}]})");
  CliResult r = Test((root / "echo.test.json").string());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;  // after Xoff only the byte already on its way comes back
}

// One failing test: its steps, the fragments its report must contain, and optional top-level
// members such as a timeout. The fragments are looked up one by one, so their order in the report
// is not checked.
struct FailureCase {
  const char* Name;
  std::string Steps;  // after the boot wait
  std::vector<std::string> Report;
  std::string Extra = "";
};

// Each case runs Boot and then its own steps, so the failing step is number 2 except in the last
// case. There a limit of 1 s covers the whole test: the boot wait and the 0.5 s wait fit into it,
// and the time runs out while eight characters are typed in step 3.
TEST_F(TestCommandTest, EachFailingCheckSaysWhatItExpectedAndFound) {
  // "^Type$" finds nothing although a row begins with "Type", because the anchors tie the pattern
  // to a whole row. The found bytes 44 72 are "Dr", the start of the title row.
  const FailureCase cases[] = {
      {"rows", R"({"expect_text": ["Dravik demo 1.0", "WRONG", ">", ""]})",
       {"step 2 (expect_text): the screen differs", "    1 Dravik demo 1.0",
        "  ! 2 WRONG             Type DIR, TIME or SEND text"}},
      {"one row", R"({"expect_text": "> X", "line": 3})",
       {"step 2 (expect_text): row 3 differs", "expected |> X", "found    |>"}},
      {"text never shows", R"({"wait_for_text": "NEVER", "timeout": 0.5})",
       {"step 2 (wait_for_text): \"NEVER\" did not show within 0.5 s; the screen:", "    2 |Type DIR, TIME or SEND text"}},
      {"regex never matches", R"({"wait_for_text": "^Type$", "regex": true, "timeout": 0})",
       {"step 2 (wait_for_text): no match for \"^Type$\" within 0 s"}},
      {"memory", R"({"expect_memory": {"address": "0x18000", "bytes": "44 00"}})",
       {"step 2 (expect_memory): memory from 0x18000 differs", "expected 44 00", "found    44 72"}},
      {"registers", R"({"expect_registers": {"$20": 7, "pc": "0x0C80", "ia": 1}})",
       {"step 2 (expect_registers): registers differ", "$20: expected 0x07, found 0x02",
        "ia: expected 0x01, found 0xBD"}},
      {"serial", R"({"expect_serial": "HI"})", {"step 2 (expect_serial): the machine sent other bytes",
                                               "expected \"HI\"", "found    \"\""}},
      {"disk file", R"({"expect_disk_file": {"name": "HELLO.TXT", "text": "HELLO\r\n"}})",
       {"step 2 (expect_disk_file): the disk file \"HELLO.TXT\" differs", "expected \"HELLO\\r\\n\""}},
      {"no disk file", R"({"expect_disk_file": {"name": "NONE.TXT", "text": ""}})",
       {"step 2 (expect_disk_file): the disk holds no file \"NONE.TXT\""}},
      {"test timeout", R"({"wait": 0.5}, {"type": "ABCDEFGH"})",
       {"step 3 (type): the test's timeout of 1 s ran out"}, R"("timeout": 1, )"},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.Name);
    CliResult r = Test(WriteTest("case", Boot + ", " + c.Steps, c.Extra).string());
    // A failed check gives 1, which keeps it apart from the 2 of a file that cannot be run.
    EXPECT_EQ(r.ExitCode, 1) << r.Output;
    EXPECT_TRUE(Has(r.Output, "FAIL " + (root / "case.test.json").string() + "\n")) << r.Output;
    for (const std::string& line : c.Report) EXPECT_TRUE(Has(r.Output, line)) << line << "\n" << r.Output;
    EXPECT_TRUE(Has(r.Output, "0 passed, 1 failed")) << r.Output;
  }
}

// Goes through the life of a reference picture: --update creates it, a plain run matches it, and a
// changed screen then fails against it.
TEST_F(TestCommandTest, PictureFailureCountsPixelsAndWritesTheDifferences) {
  fs::path file = WriteTest("picture", Boot + R"(, {"expect_png": "screen.png"})");
  CliResult made = Test("--update " + file.string());
  ASSERT_EQ(made.ExitCode, 0) << made.Output;
  EXPECT_TRUE(Has(made.Output, "UPDATED " + file.string() + ": step 2 (expect_png): screen.png")) << made.Output;
  EXPECT_EQ(Test(file.string()).ExitCode, 0);

  // Replaces the test file but leaves screen.png as it was recorded. The typed W changes the
  // screen, and as an added step it moves the picture check from step 2 to step 3, which is also
  // the number in the name of the difference picture.
  WriteTest("picture", Boot + R"(, {"type": "W"}, {"expect_png": "screen.png"})");
  CliResult r = Test(file.string());
  EXPECT_EQ(r.ExitCode, 1) << r.Output;
  EXPECT_TRUE(Has(r.Output, "step 3 (expect_png): ")) << r.Output;
  EXPECT_TRUE(Has(r.Output, " of 24576 pixels differ from screen.png")) << r.Output;
  EXPECT_TRUE(fs::exists(root / "picture.step3.diff.png"));
  // The leading space makes this match a count of exactly 0 and not one that merely ends in 0,
  // such as 120.
  EXPECT_FALSE(Has(r.Output, " 0 of 24576")) << r.Output;
}

// Every expectation here is wrong on purpose. With --update they are replaced by what the machine
// showed and the run counts as passed.
TEST_F(TestCommandTest, UpdateWritesWhatWasFoundAndTheTestThenPasses) {
  WriteText(root / "expected.txt", "old");
  fs::path file = WriteTest("update", Boot + R"(,
      {"expect_text": ["", "", "", "x"]},
      {"expect_text": "nothing", "line": 1},
      {"expect_memory": {"address": "0x18000", "bytes": "00 00"}},
      {"expect_registers": {"$21": 9}},
      {"expect_serial": "x"},
      {"expect_disk_file": {"name": "HELLO.TXT", "file": "expected.txt"}})");
  CliResult r = Test("--update " + file.string());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // The steps are listed in order, and a step whose expected content lives in a file of its own
  // also names that file.
  EXPECT_TRUE(Has(r.Output, "UPDATED " + file.string() + ": step 2 (expect_text), step 3 (expect_text), step 4 "
                                                          "(expect_memory), step 5 (expect_registers), step 6 "
                                                          "(expect_serial), step 7 (expect_disk_file): expected.txt"))
      << r.Output;
  // Values are rewritten in place, in the form the step already had: rows stay an array, a single
  // row keeps its "line". The register given as the number 9 comes back as the string "0x02".
  std::string text = ReadText(file);
  EXPECT_TRUE(Has(text, R"({"expect_text": ["Dravik demo 1.0", "Type DIR, TIME or SEND text", ">", ""]})")) << text;
  EXPECT_TRUE(Has(text, R"({"expect_text": "Dravik demo 1.0", "line": 1})")) << text;
  EXPECT_TRUE(Has(text, R"({"expect_memory": {"address": "0x18000", "bytes": "44 72"}})")) << text;
  EXPECT_TRUE(Has(text, R"({"expect_registers": {"$21": "0x02"}})")) << text;
  EXPECT_TRUE(Has(text, R"({"expect_serial": ""})")) << text;
  // For a step that refers to a file, the new content goes into that file, not into the JSON.
  EXPECT_EQ(ReadText(root / "expected.txt"), HelloText);
  // A run without --update has to accept the values just written, which shows that they are
  // written in the form the checks read.
  CliResult again = Test(file.string());
  EXPECT_EQ(again.ExitCode, 0) << again.Output;
  EXPECT_FALSE(Has(again.Output, "UPDATED")) << again.Output;
}

struct BadCase {
  const char* Name;
  std::string Content;  // the whole file
  std::string Says;
};

// Each file must be refused with exit code 2 and a message that names the file, and the step where
// one is at fault.
TEST_F(TestCommandTest, BadFilesNameTheFileTheStepAndTheFault) {
  // The test files lie in tests, one level below root, so that "../" leads to things that do
  // exist. "../machine" and the link "escape" both reach a usable machine, so they can be refused
  // only for lying outside the test's directory. The copy in tests is the one the other cases
  // name.
  fs::create_directories(root / "outside");
  fs::create_directories(root / "tests");
  fs::create_directory_symlink(root / "machine", root / "tests" / "escape");
  fs::copy(root / "machine", root / "tests" / "machine", fs::copy_options::recursive);
  // Wraps steps in an otherwise valid file, so that the step is all that can be wrong.
  auto test = [](const std::string& steps) { return "{\"machine\": \"machine\", \"steps\": [" + steps + "]}"; };
  const BadCase cases[] = {
      {"not JSON", "{\"machine\": ", "is not valid JSON"},
      {"not an object", "[]", "must hold a JSON object"},
      {"unknown top-level key", R"({"machine": "machine", "steps": [], "extra": 1})", "unknown key \"extra\""},
      {"no steps", R"({"machine": "machine"})", "a test needs \"steps\""},
      {"no machine", R"({"steps": []})", "a test needs \"machine\""},
      {"machine above", R"({"machine": "../machine", "steps": []})", "\"machine\": \"../machine\" lies outside"},
      {"machine absolute", "{\"machine\": \"" + (root / "machine").string() + "\", \"steps\": []}", "lies outside"},
      {"machine through a link", R"({"machine": "escape", "steps": []})", "\"escape\" lies outside"},
      {"machine missing", R"({"machine": "nothing", "steps": []})", "is not a directory"},
      {"state above", R"({"machine": "machine", "state": "../s.dstate", "steps": []})", "\"state\": \"../s.dstate\" lies outside"},
      {"timeout", R"({"machine": "machine", "timeout": -1, "steps": []})", "\"timeout\" must be a number of seconds"},
      {"step not an object", test(R"("type")"), "step 1: a step must be an object"},
      {"unknown step", test(R"({"wait": 1}, {"press": 3})"), "step 2: a step needs one of"},
      {"two kinds", test(R"({"wait": 1, "type": "A"})"), "step 1: a step does one thing"},
      {"unknown modifier", test(R"({"wait": 1, "hold": 2})"), "step 1: unknown key \"hold\" in a \"wait\" step"},
      {"key code", test(R"({"key": 82})"), "step 1: \"key\" must be a number from 1 to 81"},
      {"hold", test(R"({"key": 3, "hold": "long"})"), "\"hold\" must be a number of seconds"},
      {"type", test(R"({"type": 5})"), "\"type\" must be a string"},
      {"regex", test(R"({"wait_for_text": "(", "regex": true})"), "is not a regular expression"},
      {"regex flag", test(R"({"wait_for_text": "A", "regex": 1})"), "\"regex\" must be true or false"},
      // The library's reading of these overflowed, a large count copies the part that often, and a
      // long pattern ran its recursive compiler out of stack.
      {"regex length", test(R"({"wait_for_text": ")" + std::string(200000, 'a') + R"(", "regex": true})"),
       "the pattern is longer than 1000 characters"},
      {"regex count", test(R"({"wait_for_text": "A{5555555555555555555}", "regex": true})"),
       "the count or back-reference 5555555555555555555 is above 1000"},
      {"regex count range", test(R"({"wait_for_text": "A{2,1001}", "regex": true})"), "back-reference 1001 is above"},
      {"regex back-reference", test(R"({"wait_for_text": "(A)\\55500000000000000000", "regex": true})"),
       "back-reference 55500000000000000000 is above"},
      {"rows", test(R"({"expect_text": ["a", "b"]})"), "array of the 4 rows"},
      {"line", test(R"({"expect_text": "a", "line": 5})"), "\"line\" must be a number from 1 to 4"},
      {"picture above", test(R"({"expect_png": "../x.png"})"), "\"expect_png\": \"../x.png\" lies outside"},
      {"picture missing", test(R"({"expect_png": "none.png"})"), "step 1: no picture"},
      {"picture not a PNG", test(R"({"expect_png": "fake.png"})"), "fake.png is not a PNG picture"},
      {"address", test(R"({"expect_memory": {"address": "0x40000", "bytes": "00"}})"), "\"address\" must be a number"},
      {"unmapped", test(R"({"expect_memory": {"address": "0x10000", "bytes": "00"}})"), "lies in no memory region"},
      {"bytes", test(R"({"expect_memory": {"address": 0, "bytes": "0 1"}})"), "\"0\" is not a byte"},
      {"register", test(R"({"expect_registers": {"$32": 0}})"), "unknown register \"$32\""},
      {"register value", test(R"({"expect_registers": {"f": 256}})"), "\"f\" must be a number from 0 to 255"},
      {"serial above a byte", test(R"({"send_serial": "\u0100"})"), "above U+00FF"},
      {"serial file above", test(R"({"send_serial": {"file": "../x"}})"), "\"file\": \"../x\" lies outside"},
      {"serial file missing", test(R"({"send_serial": {"file": "none.bin"}})"), "cannot read"},
      {"serial file a pipe", test(R"({"send_serial": {"file": "pipe.bin"}})"), "cannot read"},
      {"serial text and file", test(R"({"send_serial": {"text": "a", "file": "b"}})"), "either \"text\" or \"file\""},
      {"disk name", test(R"({"expect_disk_file": {"name": "../HELLO.TXT", "text": ""}})"), "is not a plain file name"},
      {"disk name with a directory", test(R"({"expect_disk_file": {"name": "a/b", "text": ""}})"), "is not a plain file name"},
  };
  // Both files have to exist, or their cases would end with the message for a file that is not
  // there.
  WriteText(root / "tests" / "fake.png", "not a picture");
  // Opening a pipe for reading blocks until somebody opens it for writing, and nobody does here.
  // The command must therefore recognise it without waiting on it, or this test hangs.
  ASSERT_EQ(mkfifo((root / "tests" / "pipe.bin").c_str(), 0600), 0);
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::path file = root / "tests" / "bad.test.json";
    WriteText(file, c.Content);
    CliResult r = Test(file.string());
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_TRUE(Has(r.Output, "BAD " + file.string() + "\n  " + file.string() + ": ")) << r.Output;
    EXPECT_TRUE(Has(r.Output, c.Says)) << r.Output;
    // A bad file is counted on its own, neither as passed nor as failed.
    EXPECT_TRUE(Has(r.Output, "1 bad test file\n0 passed, 0 failed")) << r.Output;
  }
}

// The same rule for the test file itself: with no writer on the pipe, a plain open would never
// return.
TEST_F(TestCommandTest, APipeNamedAsATestFileIsABadFileNotAWait) {
  fs::path pipe = root / "pipe.test.json";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  CliResult r = Test(pipe.string());
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_TRUE(Has(r.Output, pipe.string() + ": cannot be read: it is not a regular file")) << r.Output;
}

// A file of the machine directory that cannot be copied is named: a pipe
// (never waited on) or a link to a device, also in a subdirectory.
TEST_F(TestCommandTest, AMachineFileThatIsNoRegularFileIsNamed) {
  const fs::path sub = root / "machine" / "sub";
  fs::create_directories(sub);
  // The two are tried one at a time, since the message names a single file. Reading the link's
  // target, /dev/zero, would never reach an end, so a copy that followed it could not finish.
  for (const fs::path& odd : {root / "machine" / "pipe", sub / "zero"}) {
    SCOPED_TRACE(odd.string());
    if (odd.filename() == "pipe") ASSERT_EQ(mkfifo(odd.c_str(), 0600), 0);
    else fs::create_symlink("/dev/zero", odd);
    CliResult r = Test(WriteTest("odd", Boot).string());
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_TRUE(Has(r.Output, "cannot copy the machine directory " + (root / "machine").string() + ": " +
                                  odd.string() + ": it is not a regular file"))
        << r.Output;
    // Takes the pipe away again, so that the second round can only be stopped by the link.
    fs::remove(odd);
  }
}

// The path in the ini file starts from the machine directory, so it means root/outside. That
// directory is created, which leaves its place outside the machine as the only reason to refuse
// it.
TEST_F(TestCommandTest, DiskOutsideTheMachineIsABadTest) {
  WriteText(root / "machine" / "dravik.ini", "[Fdd]\nPath=../outside\n");
  fs::create_directories(root / "outside");
  CliResult r = Test(WriteTest("disk", Boot).string());
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_TRUE(Has(r.Output, "the machine's disk directory")) << r.Output;
}

// Compares the paths and file sizes below the machine directory before and after a run that types
// a command and waits.
TEST_F(TestCommandTest, TestsNeverChangeTheMachineDirectory) {
  auto listing = [&] {
    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root / "machine"))
      files.push_back(e.path().string() + " " + (e.is_regular_file() ? std::to_string(fs::file_size(e)) : "dir"));
    // Directory iteration has no defined order, so the two listings are comparable only once
    // sorted.
    std::sort(files.begin(), files.end());
    return files;
  };
  auto before = listing();
  CliResult r = Test(WriteTest("typing", Boot + R"(, {"type": "DIR\n"}, {"wait": 1})").string());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(listing(), before);
}

// Runs the same six files one at a time and six at once, and demands the same output to the last
// character. Files with an even number pass and those with an odd number fail, which gives 3 and
// 3. Their waits grow from 0 to 1.5 s, so the tests differ in length.
TEST_F(TestCommandTest, ParallelRunsReportLikeOneAtATimeInFileOrder) {
  fs::create_directories(root / "suite");
  for (int i = 0; i < 6; ++i) {
    std::string expected = i % 2 ? "WRONG" : "Dravik demo 1.0";
    WriteText(root / "suite" / ("t" + std::to_string(i) + ".test.json"),
              "{\"machine\": \"m\", \"steps\": [" + Boot + ", {\"wait\": " + std::to_string(i * 0.3) +
                  "}, {\"expect_text\": \"" + expected + "\", \"line\": 1}]}");
  }
  // The files name their machine "m", which has to lie beside them in the suite directory.
  fs::copy(root / "machine", root / "suite" / "m", fs::copy_options::recursive);
  // Lacks the .test.json ending. If it were picked up it would count as a bad file, and the exit
  // code would be 2 instead of 1.
  WriteText(root / "suite" / "ignored.json", "not a test");
  CliResult one = Test((root / "suite").string());
  CliResult six = Test("-j 6 " + (root / "suite").string());
  EXPECT_EQ(one.ExitCode, 1);
  EXPECT_EQ(six.ExitCode, 1);
  EXPECT_TRUE(Has(six.Output, "3 passed, 3 failed")) << six.Output;
  EXPECT_EQ(six.Output, one.Output);
  // Only the failing tests are looked up here, as they are the ones with a report; they must come
  // in the order of the files.
  EXPECT_LT(six.Output.find("t1.test.json"), six.Output.find("t3.test.json"));
  EXPECT_LT(six.Output.find("t3.test.json"), six.Output.find("t5.test.json"));
  // Zero parallel tests could run nothing, so the option is refused.
  EXPECT_NE(Test("-j 0 " + (root / "suite").string()).ExitCode, 0);
}

// One passing, one failing and one bad file: the bad one decides the exit code, 2 rather than 1.
// In the report it counts among the 3 tests, as an error and not as a failure. It keeps its whole
// file name, while the other two are named without the .test.json ending.
TEST_F(TestCommandTest, JunitReportReadsBackWithEveryTest) {
  WriteTest("a_pass", Boot);
  WriteTest("b_fail", Boot + R"(, {"expect_text": "WRONG", "line": 1})");
  WriteText(root / "c_bad.test.json", "{");
  fs::path report = root / "report.xml";
  CliResult r = Test("--junit " + report.string() + " " + root.string());
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file(report.c_str())) << ReadText(report);
  // With pugixml a lookup on an absent node gives an empty node instead of failing, so a report of
  // the wrong shape shows up in the counts below.
  pugi::xml_node suite = doc.child("testsuites").child("testsuite");
  EXPECT_EQ(suite.attribute("tests").as_int(), 3);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  EXPECT_EQ(suite.attribute("errors").as_int(), 1);
  std::vector<std::string> names;
  for (pugi::xml_node c : suite.children("testcase")) names.push_back(c.attribute("name").as_string());
  EXPECT_EQ(names, (std::vector<std::string>{"a_pass", "b_fail", "c_bad.test.json"}));
  pugi::xml_node failed = suite.find_child_by_attribute("testcase", "name", "b_fail");
  EXPECT_EQ(std::string(failed.child("failure").attribute("message").as_string()), "step 2 (expect_text): row 1 differs");
  EXPECT_TRUE(Has(failed.child("failure").text().as_string(), "expected |WRONG"));
  EXPECT_TRUE(Has(suite.find_child_by_attribute("testcase", "name", "c_bad.test.json").child("error").attribute("message").as_string(),
                  "is not valid JSON"));
  EXPECT_FALSE(suite.find_child_by_attribute("testcase", "name", "a_pass").child("failure"));
}

// On a terminal each test ends with a line of its own; elsewhere only the reports.
TEST_F(TestCommandTest, ProgressLinesOnlyOnATerminal) {
  WriteTest("a", Boot);
  WriteTest("b", Boot + R"(, {"expect_text": "WRONG", "line": 1})");
  // script runs the command on a pseudo-terminal and passes its output on to the pipe; its own
  // record of the session goes to /dev/null.
  std::string command = "script -qec '" + std::string(DRAVIK_CLI) + " test " + root.string() + "' /dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_TRUE(pipe);
  std::string terminal;
  char buffer[4096];
  // Reads until the command closes its end. Appending by length keeps any zero bytes in the
  // output.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) terminal.append(buffer, n);
  pclose(pipe);
  EXPECT_TRUE(Has(terminal, "[1/2] PASS " + (root / "a.test.json").string() + " (")) << terminal;
  EXPECT_TRUE(Has(terminal, "[2/2] FAIL " + (root / "b.test.json").string() + " (")) << terminal;
  // RunCli collects the output without a terminal, so the progress lines must be absent.
  EXPECT_FALSE(Has(Test(root.string()).Output, "[1/2]"));
}

// Follows the typed line through a save and a restore: AB is saved, two backspaces and XYZ replace
// it, and loading brings AB back. The C typed next gives ABC, so the machine also runs on from the
// restored state. State files are named relative to the test file.
TEST_F(TestCommandTest, StatesAreSavedAndLoadedBesideTheTest) {
  fs::path saving = WriteTest("saving", Boot + R"(,
      {"type": "AB"}, {"save_state": "typed.dstate"},
      {"type": "\b\bXYZ"}, {"expect_text": "> XYZ", "line": 3},
      {"load_state": "typed.dstate"}, {"expect_text": "> AB", "line": 3},
      {"type": "C"}, {"expect_text": "> ABC", "line": 3})");
  CliResult saved = Test(saving.string());
  ASSERT_EQ(saved.ExitCode, 0) << saved.Output;
  ASSERT_TRUE(fs::exists(root / "typed.dstate"));
  // A test that starts from the state goes on from the typed text at once.
  CliResult started = Test(WriteTest("starting", R"({"type": "D"}, {"expect_text": "> ABD", "line": 3})",
                                     R"("state": "typed.dstate", )").string());
  EXPECT_EQ(started.ExitCode, 0) << started.Output;

  WriteText(root / "broken.dstate", "DRVSTATE and nothing else");
  // The same broken file is named once as the test's starting state and once in a load_state step;
  // an empty extra selects the step form. Both make the file bad with exit code 2, but only the
  // second message carries a step number.
  for (const std::string& extra : {std::string(R"("state": "broken.dstate", )"), std::string()}) {
    std::string steps = extra.empty() ? R"({"load_state": "broken.dstate"})" : R"({"wait": 0})";
    CliResult r = Test(WriteTest("broken", steps, extra).string());
    EXPECT_EQ(r.ExitCode, 2) << r.Output;
    EXPECT_TRUE(Has(r.Output, "broken.dstate")) << r.Output;
    EXPECT_TRUE(Has(r.Output, extra.empty() ? "broken.test.json: step 1: " : "broken.test.json: ")) << r.Output;
  }
}

// Ctrl+C reaches the runner and its test processes at once: they end, and
// no temporary directory of theirs stays behind.
TEST_F(TestCommandTest, InterruptedRunLeavesNoTemporaryFiles) {
  // The wait and the limit are both ten million seconds, so the run does not end by itself before
  // the signal arrives.
  fs::path file = WriteTest("long", R"({"wait": 10000000})", R"("timeout": 1e7, )");
  // Given to the command as TMPDIR, so that whatever is found here afterwards was left by that run
  // alone.
  fs::path temp = root / "tmp";
  fs::create_directory(temp);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // Puts the command into a process group of its own, so that the signal sent to the group does
    // not hit this test program. Parent and child both make the call because either may run first,
    // and the group must exist before kill.
    setpgid(0, 0);
    // An ignored signal stays ignored across exec, so the default action is restored in case this
    // program was started with SIGINT ignored.
    signal(SIGINT, SIG_DFL);
    setenv("TMPDIR", temp.c_str(), 1);
    execl(DRAVIK_CLI, DRAVIK_CLI, "test", file.c_str(), static_cast<char*>(nullptr));
    // Reached only if exec fails. _exit leaves without running the exit handlers copied from the
    // parent.
    _exit(127);
  }
  setpgid(pid, pid);
  // Until the test's copy of the machine is there, and a little longer.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (fs::is_empty(temp) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The negative number addresses the whole group, as Ctrl+C on a terminal does, and so reaches
  // the runner's test processes too.
  ASSERT_EQ(kill(-pid, SIGINT), 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  // The runner must end by the signal itself and not by an ordinary exit code, so that its caller
  // can see it was interrupted.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(temp)) left.push_back(entry.path().string());
  EXPECT_EQ(left, std::vector<std::string>{});
}

// root holds only the machine directory here. A search that finds nothing must not look like a
// passing run, so it ends with 2.
TEST_F(TestCommandTest, NoTestFilesIsAnError) {
  CliResult r = Test(root.string());
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_TRUE(Has(r.Output, "no test files")) << r.Output;
}

}  // namespace
