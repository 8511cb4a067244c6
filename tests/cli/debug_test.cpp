// dravik-cli debug run end to end on a program assembled with dravik-cli
// asm, with its symbol file beside the images; and dravik-cli asm --symbols.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "cli/cli_runner.h"

namespace {

namespace fs = std::filesystem;

// The tests below depend on this layout. The code from main to loop takes 16 bytes, so loop is
// 0C10; the loop's 3 + 2 + 3 bytes put outer at 0C18, and its call and return put inner at 0C1C.
// Each pass adds 1 to $5 and stores it at physical address 17000 (IZ is 7000, UA is 54). $5 starts
// as FF, so the first pass stores 00. Inserting or resizing an instruction moves the addresses in
// the expected outputs.
const char* Program = R"(        wide
        org &H00000
        jp main
        bytewide
        org &H00C00
main:   pst ua,&H54
        pre ss,&H8000
        psr sx,0
        ld $0,&H00
        pre iz,&H7000
loop:   cal outer
        st $5,(iz+$sx)
        jp loop
outer:  cal inner
        rtn
inner:  ad $5,&H01
        rtn
)";

// A machine directory holding the program's images and symbol file.
class DebugCommand : public ::testing::Test {
 protected:
  // The process id keeps test processes running at the same time apart; tests within one process
  // reuse the name, which works because TearDown removes the directory. The assertion on the
  // assembler is fatal, so a test body does not run without its images.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("dravik-debug-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    Write("prog.asm", Program);
    CliResult r = RunCli("asm " + Path("prog.asm") + " --images " + dir_.string() + " --symbols " + Path("prog.sym"));
    ASSERT_EQ(r.ExitCode, 0) << r.Output;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Replaces any earlier file of that name. The temporary stream closes at the end of the
  // statement, so the text is on disk before a child process reads it.
  void Write(const std::string& name, const std::string& text) { std::ofstream(dir_ / name) << text; }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // The script's output without the start-up's warnings of missing files.
  CliResult Debug(const std::string& script) {
    // Each call overwrites the same script, so a test may call this more than once on one machine
    // directory.
    Write("script.txt", script);
    CliResult r = RunCli("debug --machine " + dir_.string() + " --script " + Path("script.txt"));
    std::istringstream lines(r.Output);
    r.Output.clear();
    // Drops lines that start with the warning prefix and keeps those that merely contain it. A
    // test that checks a warning has to call RunCli itself.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("warning: ", 0) != 0) r.Output += line + "\n";
    return r;
  }
  fs::path dir_;
};

TEST_F(DebugCommand, AsmWritesEveryLabelWithItsAddress) {
  std::ifstream in(Path("prog.sym"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "00C00 main\n00C10 loop\n00C18 outer\n00C1C inner\n");
}

TEST_F(DebugCommand, AScriptRunsEndToEnd) {
  // The breakpoint stops in the first pass, two calls deep. finish returns to 0C1B in outer, and
  // next executes that rtn to reach 0C13 with $5 at 00. The watchpoint then lets the stores of 00,
  // 01 and 02 pass and stops on 03, after the two-byte store at 0C13, hence PC 0C15. Setting $5 to
  // 20, read as hexadecimal, leaves the stored 03 in the dump.
  CliResult r = Debug(
      "# breakpoints, stepping out and over, the call stack, labels in the listing\n"
      "break inner\n"
      "continue\n"
      "stack\n"
      "finish\n"
      "next\n"
      "disable 1\n"
      "watch write 17000 if $5 == 3\n"
      "list\n"
      "continue\n"
      "set $5 20\n"
      "regs\n"
      "disasm loop 3\n"
      "dump 17000 4\n"
      "step\n"
      "quit\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output,
            "added: 1 on exec *:0C1C hits 0\n"
            "stopped: breakpoint 1 at 0:0C1C\n"
            "#0 call from 00C18 (outer) to 00C1C (inner) returns to 0C1B\n"
            "#1 call from 00C10 (loop) to 00C18 (outer) returns to 0C13\n"
            "stopped: done at 0:0C1B\n"
            "stopped: done at 0:0C13\n"
            "1 off exec *:0C1C hits 1\n"
            "added: 2 on write 17000 hits 0 if $5 == 3\n"
            "1 off exec *:0C1C hits 1\n"
            "2 on write 17000 hits 0 if $5 == 3\n"
            "stopped: watchpoint 2: write 17000 at 0:0C15\n"
            "$5=20\n"
            "PC=0C15 SS=8000 US=FFFF IX=0000 IY=0000 IZ=7000\n"
            "SX=00 SY=00 SZ=00 UA=54 IA=00 IB=00 IE=00 TM=00 KY=0C00 F=A8 NZ NC NLZ UZ\n"
            "$00-$15: 00 FF FF FF FF 20 FF FF FF FF FF FF FF FF FF FF\n"
            "$16-$31: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
            "loop:\n"
            "00C10  77 18 0C     cal outer\n"
            "00C13  21 05        st $5,(iz+$sx)\n"
            "00C15  37 10 0C     jp loop\n"
            "17000: 03 FF FF FF                                      ....\n"
            "stopped: step at 0:0C10\n");
}

TEST_F(DebugCommand, StandardInputIsAScriptWhoseFirstFailingCommandEndsIt) {
  // The command before the bad line shows that the script had started, the one after it that the
  // script ended there.
  Write("script.txt", "stopwatch\nbreak nowhere\nstopwatch\n");
  CliResult r = RunCli("debug --machine " + dir_.string() + " < " + Path("script.txt"));
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("<stdin>:2: error: 'nowhere': column 1: unknown name 'nowhere'\n"), std::string::npos)
      << r.Output;
  // Equal first and last positions mean the text occurs at most once.
  EXPECT_EQ(r.Output.find("stopwatch:"), r.Output.rfind("stopwatch:")) << "nothing runs after the failure";
}

TEST_F(DebugCommand, FinishWithNoCallRecordedFailsAtOnce) {
  CliResult r = Debug("break loop\ncontinue\nfinish\nquit\n");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find(":3: error: no call to step out of (the call stack is empty)\n"), std::string::npos)
      << r.Output;
}

struct BadCommand {
  const char* Line;
  const char* Error;
};

TEST_F(DebugCommand, BadCommandsSayWhatIsWrong) {
  // Columns count from 1 within the condition: "$5 ==" has five characters, so the missing value
  // is at column 6. "10-10-0" is ambiguous because it can be 10 to 10-0 or 10-10 to 0. Numbers in
  // addresses and register values are hexadecimal, so main+10000 is 10C00, beyond FFFF.
  const BadCommand cases[] = {
      {"frobnicate", "unknown command 'frobnicate' (help lists them)"},
      {"break", "usage: break [SEG:]ADDR [if COND]"},
      {"break main if", "'if' needs a condition"},
      {"break main if $5 ==", "condition, column 6: expected a value"},
      {"watch write 17000-16000", "the range must lie within 00000-3FFFF, first address first"},
      {"watch write 10-10-0", "'10-10-0' splits into a range in more than one way: write FIRST..LAST"},
      {"watch read device tape", "'tape' is no device (serial, floppy, port, lcd, keys)"},
      {"enable 9", "no breakpoint 9"},
      {"set qq 1", "'qq' is no register or flag"},
      {"set c 2", "a flag is set to 0 or 1"},
      {"edit 10000 1", "10000 is no memory"},
      {"dump 3FFFF 2", "the bytes must lie within 00000-3FFFF"},
      {"key 99", "'99' is not a number from 1 to 81"},
      {"type \"a\\q\"", "unknown escape in \"a\\q\" (use \\n, \\b or \\\\)"},
      {"continue x", "'x' is not a time in seconds (0 to 1e7)"},
      // Seconds are decimal, as counts are.
      {"continue 0x10", "'0x10' is not a time in seconds (0 to 1e7)"},
      {"key 14 0x1", "'0x1' is not a time in seconds (0 to 1e7)"},
      {"symbols /nonexistent.sym", "/nonexistent.sym: cannot read the file"},
      {"trace save /nonexistent/dir/t.txt", "/nonexistent/dir/t.txt: cannot write the file"},
      // A value too wide for its place is refused, never cut to fit.
      {"break 40000", "'40000' is not a PC value (0000-FFFF) or an address (00000-3FFFF)"},
      {"break 1:10C00", "'10C00' is not a PC value (0000-FFFF)"},
      {"break 4:0C00", "'4' is no code segment (0-3)"},
      {"until 0:main+10000", "'main+10000' is not a PC value (0000-FFFF)"},
      {"set ix 12345", "'12345' is not a value of IX (0-FFFF)"},
      {"set sx 20", "'20' is not a value of SX (0-1F)"},
      {"set $3 1FF", "'1FF' is not a byte (00-FF)"},
      {"edit 17000 12 100", "'100' is not a byte (00-FF)"},
      {"search 41 1FF", "'1FF' is not a byte (00-FF)"},
      {"disasm 40000", "'40000' is not an address (00000-3FFFF)"},
      {"search from -1 00", "'-1' is not an address (00000-3FFFF)"},
      {"watch write 40000", "'40000' is not an address (00000-3FFFF)"},
  };
  for (const BadCommand& c : cases) {
    Write("script.txt", std::string(c.Line) + "\n");
    CliResult r = RunCli("debug --machine " + dir_.string() + " --script " + Path("script.txt"));
    EXPECT_EQ(r.ExitCode, 1) << c.Line;
    // The script path in front and the newline behind pin the whole message, so extra text at its
    // end fails the test too.
    EXPECT_NE(r.Output.find(Path("script.txt") + ":1: error: " + c.Error + "\n"), std::string::npos)
        << c.Line << "\n" << r.Output;
  }
}

TEST_F(DebugCommand, SymbolFilesNamedInTheConfigurationStayInTheDirectory) {
  Write("more.txt", "16000 buffer\n");
  Write("dravik.ini", "[Debug]\nSymbols=more.txt, ../outside.sym\n");
  // An unknown name would end the script with status 1, so reaching "found: none" shows that
  // buffer was read from more.txt, although the other file in the list was refused.
  Write("script.txt", "search from buffer 0\nquit\n");
  CliResult r = RunCli("debug --machine " + dir_.string() + " --script " + Path("script.txt"));
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("warning: ../outside.sym: a symbol file must lie in the machine's directory"),
            std::string::npos)
      << r.Output;
  EXPECT_NE(r.Output.find("found: none"), std::string::npos) << r.Output;
}

TEST_F(DebugCommand, QuitSaveWritesTheImagesAsClosingTheEmulatorDoes) {
  // Plain quit comes first because its check needs a directory where no register image has been
  // written yet.
  EXPECT_EQ(Debug("set $5 42\nquit\n").ExitCode, 0);
  EXPECT_FALSE(fs::exists(dir_ / "register.bin"));
  EXPECT_EQ(Debug("set $5 42\nquit save\n").ExitCode, 0);
  std::ifstream in(dir_ / "register.bin", std::ios::binary);
  std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_EQ(image.size(), 36u);
  // $5 is the byte at offset 5 of the image, and the script's 42 is hexadecimal.
  EXPECT_EQ(uint8_t(image[5]), 0x42);
}

TEST_F(DebugCommand, QuitSaveThatFailsEndsWithExitStatusOne) {
  fs::create_directory(dir_ / "register.bin");  // cannot be replaced by the image
  Write("script.txt", "quit save\n");
  CliResult r = RunCli("debug --machine " + dir_.string() + " --script " + Path("script.txt"));  // with its warnings
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("warning: Failed to save the file register.bin"), std::string::npos) << r.Output;
  // The directory still blocks register.bin here; plain quit succeeds because it does not try to
  // write the image.
  EXPECT_EQ(Debug("quit\n").ExitCode, 0) << "nothing to save, nothing failed";
}

TEST_F(DebugCommand, AStateKeepsItsBreakpointsForWhoAsksForThem) {
  // $5 is FF at the first call, so the condition holds at once. The first load leaves the list
  // empty, which is why the two "loaded" lines are adjacent in the expected text. The second load
  // brings the breakpoint back under the next free number, 2, with its hits at 0. PC is 0C1C
  // again, so the load also undid the set to main.
  CliResult r = Debug(
      "break inner if $5 > 2\n"
      "continue\n"
      "state save " + Path("a.dstate") + "\n"
      "delete all\n"
      "set pc main\n"
      "state load " + Path("a.dstate") + "\n"
      "list\n"
      "state load " + Path("a.dstate") + " breakpoints\n"
      "list\n"
      "regs\n"
      "quit\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  const std::string loaded = "state: loaded " + Path("a.dstate") + "\n";
  EXPECT_NE(r.Output.find(loaded + loaded + "breakpoints: 1\n2 on exec *:0C1C hits 0 if $5 > 2\nPC=0C1C"),
            std::string::npos)
      << r.Output;
}

}  // namespace

namespace {

// The history's commands: back a step, back to the breakpoint's earlier
// hit (where $5 had not yet been counted up), back over the call to inner.
TEST_F(DebugCommand, ReverseCommandsBringBackTheForwardRunsMachine) {
  CliResult r = Debug(
      "break inner\n"
      "continue\n"
      "continue\n"
      "step\n"
      "reverse-step\n"
      "regs\n"
      "reverse-continue\n"
      "regs\n"
      "reverse-next\n"
      "history\n"
      "reverse-continue\n");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Output,
            "added: 1 on exec *:0C1C hits 0\n"
            "stopped: breakpoint 1 at 0:0C1C\n"
            "stopped: breakpoint 1 at 0:0C1C\n"
            "stopped: step at 0:0C1F\n"
            "back: 1 step at 0:0C1C\n"
            "PC=0C1C SS=7FFC US=FFFF IX=0000 IY=0000 IZ=7000\n"
            "SX=00 SY=00 SZ=00 UA=54 IA=00 IB=00 IE=00 TM=00 KY=0C00 F=48 Z C LZ UZ\n"
            "$00-$15: 00 FF FF FF FF 00 FF FF FF FF FF FF FF FF FF FF\n"
            "$16-$31: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
            "back: breakpoint 1 at 0:0C1C\n"
            "PC=0C1C SS=7FFC US=FFFF IX=0000 IY=0000 IZ=7000\n"
            "SX=00 SY=00 SZ=00 UA=54 IA=00 IB=00 IE=00 TM=00 KY=0C00 F=08 Z NC LZ UZ\n"
            "$00-$15: 00 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
            "$16-$31: FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\n"
            "back: over at 0:0C18\n"
            "history: 0.01 s, from tick 0 to tick 1\n"
            "snapshots: 1\n"
            "events: 6\n"
            "memory: 0.1 MiB of 64.0 MiB\n"
            + Path("script.txt") + ":11: error: no earlier breakpoint or watchpoint hit in the history\n");
}

// A loaded state begins the history anew: it holds the loaded machine on,
// not the span before the load.
TEST_F(DebugCommand, HistoryAfterALoadedStateStartsAtItsTick) {
  // One second is 100 ticks. The machine had run to tick 200 before the load, so a history that
  // kept the old span would not report 100 to 100, and reverse-step would have somewhere to go.
  CliResult r = Debug("continue 1\nstate save " + Path("at1.state") + "\ncontinue 1\nstate load " +
                      Path("at1.state") + "\nhistory\nreverse-step\n");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("history: 0.00 s, from tick 100 to tick 100\nsnapshots: 1\n"), std::string::npos)
      << r.Output;
  EXPECT_NE(r.Output.find(":6: error: the history does not reach back that far\n"), std::string::npos) << r.Output;
}

// An address above FFFF, as symbol files and dumps give them, is a place
// in the segment it lies in; a bracketed sum is one watch address.
TEST_F(DebugCommand, APhysicalCodeAddressNamesItsSegment) {
  // 10C40 splits into segment 1 and PC 0C40, while main, at 0C00, matches in any segment and
  // prints as an asterisk. In a watch, an unbracketed plus gives a length: main+2 is the two bytes
  // 0C00 and 0C01, whereas (main+1) is the single address 0C01. main-2-main+4 is accepted because
  // it splits at its second minus, giving 0BFE to 0C04. FFFF and 1F are the largest values IX and
  // SX take.
  CliResult r = Debug(
      "break 10C40\n"
      "break 3:FFFF\n"
      "break main\n"
      "set ix FFFF\n"
      "set sx 1F\n"
      "watch write (main+1)\n"
      "watch write (main+1)-(main+2)\n"
      "watch write main+2\n"
      "watch write main-2-main+4\n"
      "watch write main..main+1\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output,
            "added: 1 on exec 1:0C40 hits 0\n"
            "added: 2 on exec 3:FFFF hits 0\n"
            "added: 3 on exec *:0C00 hits 0\n"
            "IX=FFFF\n"
            "SX=1F\n"
            "added: 4 on write 00C01 hits 0\n"
            "added: 5 on write 00C01-00C02 hits 0\n"
            "added: 6 on write 00C00-00C01 hits 0\n"
            "added: 7 on write 00BFE-00C04 hits 0\n"
            "added: 8 on write 00C00-00C01 hits 0\n");
}

// With --machine, a command's relative file name means a file where the
// tool was started, as an option's does, not one in the machine directory.
TEST_F(DebugCommand, CommandFileNamesMeanFilesWhereTheToolStarted) {
  const fs::path here = fs::current_path() / ("dravik-debug-start-" + std::to_string(::getpid()));
  fs::create_directories(here);
  const fs::path start = fs::current_path();
  // The child inherits this process's current directory. The script itself is still found, since
  // Debug passes its path under dir_.
  fs::current_path(here);
  CliResult r = Debug("state save a.dstate\ntrace save t.txt\nstate load a.dstate\n");
  // Restored before the checks and before the directory is removed, so later tests do not start in
  // a directory that is gone.
  fs::current_path(start);
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::exists(here / "a.dstate"));
  EXPECT_TRUE(fs::exists(here / "t.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "a.dstate"));
  fs::remove_all(here);
}

// The machine held before its first instruction steps as it does later.
TEST_F(DebugCommand, TheFirstStepStopsAsAStep) {
  // The first step executes the jp at address 0 and lands on main; the second executes main's
  // three-byte pst.
  CliResult r = Debug("step\nstep\n");
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "stopped: step at 0:0C00\nstopped: step at 0:0C03\n");
}

}  // namespace
