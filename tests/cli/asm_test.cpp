// dravik-cli asm, disasm, asm-vectors and dis-vectors as a user runs them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "cli/cli_runner.h"
#include "frontend/host_files.h"

namespace {

namespace fs = std::filesystem;

// A file that is missing or cannot be opened reads as an empty string, so comparing with non-empty
// text also proves that the file exists. Binary mode keeps the bytes exactly as they are on disk.
std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Tests place their outputs beside the source through this. AsmOutputFailure lists that directory
// and expects exact contents, so it relies on each TempFile having a directory to itself.
std::string InDir(const std::string& path) { return fs::path(path).parent_path().string(); }

// Runs the tool with the given directory as the current one.
CliResult RunCliIn(const std::string& dir, const std::string& args) {
  // The current directory belongs to the whole process, so it is put back before returning;
  // otherwise later tests would run in a directory that may be gone. disasm without --raw looks
  // for rom0.bin and rom1.bin there, which is why its tests come through here.
  const fs::path previous = fs::current_path();
  fs::current_path(dir);
  CliResult r = RunCli(args);
  fs::current_path(previous);
  return r;
}

// Five bytes of byte-wide code at &H1000. A raw output file takes code of one width only, so the
// tests that write one use this source rather than BothWidths.
const char* Program =
    "        org &H1000   ; start\n"
    "start:  ld $1,$2\n"
    "        jr nz,start\n";

TEST(AsmCommand, WritesRawCodeFromTheLowestAddressAndAListing) {
  TempFile source(Program, "prog.s");
  const std::string out = InDir(source.Path()) + "/prog.bin", list = InDir(source.Path()) + "/prog.lst";
  CliResult r = RunCli("asm " + source.Path() + " -o " + out + " -l " + list);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  // In 02 61 02, the low five bits of 61 name $1 and its selector bits (3) say that the next byte,
  // 02, names the second register. In B4 84, bit 7 of 84 means backward and the rest is the
  // distance from the operand byte itself: &H1004 - 4 = &H1000, the address of start.
  EXPECT_EQ(ReadBytes(out), std::string("\x02\x61\x02\xB4\x84", 5));
  EXPECT_NE(ReadBytes(list).find("01003   B4 84"), std::string::npos) << ReadBytes(list);
}

TEST(AsmCommand, ErrorsNameFileLineAndColumnAndWriteNothing) {
  TempFile source("  nop\n  ld $1,$2 junk\n", "bad.s");
  const std::string out = InDir(source.Path()) + "/bad.bin";
  // The temporary stream is destroyed at the end of the statement, which flushes and closes it, so
  // "old" is on disk before the tool runs.
  std::ofstream(out) << "old";
  CliResult r = RunCli("asm " + source.Path() + " -o " + out);
  EXPECT_EQ(r.ExitCode, 1);
  // Line and column count from 1: in "  ld $1,$2 junk" the j of junk is the 12th character of the
  // second line.
  EXPECT_NE(r.Output.find("bad.s:2:12: error:"), std::string::npos) << r.Output;
  EXPECT_NE(r.Output.find("nothing written"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadBytes(out), "old");
}

// The two runs differ in where the existing link leads. A link into build/firmware is replaced by
// a regular file, so the built image stays intact; a link to a file elsewhere is kept and the file
// behind it is rewritten.
TEST(AsmCommand, ImagesReplaceTheLinksToABuildAndFollowTheUsersOwn) {
  TempFile source("  org &H1000\n  nop\n", "prog.s");
  const fs::path root = InDir(source.Path());
  fs::create_directories(root / "build" / "firmware");
  fs::create_directories(root / "machine");
  fs::create_directories(root / "mine");
  std::ofstream(root / "build" / "firmware" / "rom1.bin") << "built";
  std::ofstream(root / "mine" / "rom1.bin") << "mine";
  fs::create_symlink(root / "build" / "firmware" / "rom1.bin", root / "machine" / "rom1.bin");  // as machine-dir.sh links
  fs::create_directories(root / "users");
  fs::create_symlink(root / "mine" / "rom1.bin", root / "users" / "rom1.bin");

  CliResult r = RunCli("asm " + source.Path() + " --images " + (root / "machine").string());
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_FALSE(fs::is_symlink(root / "machine" / "rom1.bin"));
  // The image is written at its full 128 KiB although the source holds a single nop.
  EXPECT_EQ(fs::file_size(root / "machine" / "rom1.bin"), 131072u);
  EXPECT_EQ(ReadBytes((root / "build" / "firmware" / "rom1.bin").string()), "built");

  r = RunCli("asm " + source.Path() + " --images " + (root / "users").string());
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_TRUE(fs::is_symlink(root / "users" / "rom1.bin"));
  EXPECT_EQ(fs::file_size(root / "mine" / "rom1.bin"), 131072u);
}

TEST(AsmCommand, BuildsTheWideRomImage) {
  TempFile source("  wide\n  org 0\n  jp &H0C00\n", "boot.s");
  const std::string out = InDir(source.Path()) + "/rom0.bin";
  CliResult r = RunCli("asm " + source.Path() + " --image rom0 --fill 0 -o " + out);
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  std::string image = ReadBytes(out);
  // 6144 bytes are &H0C00 cells of two bytes each, so the image covers cells 0 to &H0BFF.
  ASSERT_EQ(image.size(), 6144u);
  // The length is passed explicitly because the expected bytes contain zeros, at which a plain C
  // string would end. The jump has its target low byte first (00 0C), another 0C completes the
  // second cell, and the fifth byte is already the --fill value.
  EXPECT_EQ(image.substr(0, 5), std::string("\x37\x00\x0C\x0C\x00", 5));

  // The emulator's memory map, read back from that directory.
  CliResult d = RunCliIn(InDir(source.Path()), "disasm --from 0 --count 1");
  EXPECT_EQ(d.ExitCode, 0) << d.Output;
  EXPECT_NE(d.Output.find("00000: 37 00 0C 0C  jp    &H0C00"), std::string::npos) << d.Output;
}

TEST(AsmCommand, RejectsBadOptions) {
  TempFile source("  nop\n", "a.s");
  // A fill value has to fit in one byte, so 300 is out of range.
  EXPECT_NE(RunCli("asm " + source.Path() + " --fill 300").ExitCode, 0);
  EXPECT_NE(RunCli("asm " + source.Path() + " --image rom2").ExitCode, 0);
  // --base belongs to raw output, while an image has its own fixed place in memory; the two
  // options exclude each other.
  CliResult r = RunCli("asm " + source.Path() + " --image rom1 --base 0");
  EXPECT_NE(r.ExitCode, 0);
  EXPECT_NE(r.Output.find("raw output only"), std::string::npos) << r.Output;
  // Files that cannot be read give status 2, unlike faults in the source, which give 1. A
  // directory counts as unreadable too, both for asm and for disasm --raw.
  EXPECT_EQ(RunCli("asm /nonexistent/x.s").ExitCode, 2);
  EXPECT_EQ(RunCli("asm " + InDir(source.Path())).ExitCode, 2);  // a directory
  EXPECT_EQ(RunCli("disasm --raw " + InDir(source.Path())).ExitCode, 2);
  EXPECT_NE(RunCli("disasm --raw " + source.Path() + " --from 0x100").ExitCode, 0);
}

// Code for rom0's wide cells and for byte-wide rom1 in one source.
const char* BothWidths =
    "        wide\n"
    "        org 0\n"
    "        jp &H0C00\n"
    "        bytewide\n"
    "        org &H0C00\n"
    "start:  nop\n";

TEST(AsmCommand, ChecksAndListsASourceOfBothWidthsWithoutOutputFiles) {
  TempFile source(BothWidths, "mixed.s");
  CliResult r = RunCli("asm " + source.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;
  // With no output option a faultless source is only checked, and nothing at all is printed.
  EXPECT_EQ(r.Output, "");
  // "-l -" sends the listing to standard output, so it can be searched in r.Output, while the
  // symbols go to a file.
  r = RunCli("asm " + source.Path() + " -l - --symbols " + InDir(source.Path()) + "/mixed.sym");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_NE(r.Output.find("00C00   F8"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadBytes(InDir(source.Path()) + "/mixed.sym"), "00C00 start\n");
}

TEST(AsmCommand, ACheckStillFindsFaultsOfTheCodeAndOfAGivenLayout) {
  TempFile twice("  org &H1000\n  nop\n  org &H1000\n  nop\n", "twice.s");
  CliResult r = RunCli("asm " + twice.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("twice.s:4:1: error: code at 01000 overlaps the code of line 2"), std::string::npos)
      << r.Output;
  TempFile mixed(BothWidths, "mixed.s");
  // Naming an output layout adds its rules to the check. rom0 ends at cell &H0BFF, so the nop at
  // &H0C00 is the first address outside it, although the same source passes without options.
  r = RunCli("asm " + mixed.Path() + " --image rom0");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("mixed.s:6:1: error: code at 00C00 lies outside the memory that rom0.bin fills"),
            std::string::npos)
      << r.Output;
  // --base implies raw output even without -o, so the rule of one width per raw file applies.
  r = RunCli("asm " + mixed.Path() + " --base 0");
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("a raw output file holds code of one width"), std::string::npos) << r.Output;
}

// Each parameter is the option part of an asm command line, with DIR standing for the test's
// temporary directory, which is known only at run time.
class AsmOutputFailure : public ::testing::TestWithParam<const char*> {};

// Any output that cannot be written leaves every file as it was: the code
// file keeps its old bytes, no --images directory appears, no temporary
// file stays behind.
TEST_P(AsmOutputFailure, WritesNothing) {
  std::string args = GetParam();
  // The --images cases need code for both ROMs; the others need a single width, or the run would
  // stop at a layout error with status 1 before reaching the output failure under test.
  TempFile source(args.find("--images") != std::string::npos ? BothWidths : Program, "prog.s");
  const std::string dir = InDir(source.Path());
  std::ofstream(dir + "/out.bin") << "old";
  // A directory in the place of an output file makes that output impossible to write.
  fs::create_directory(dir + "/adir");
  // A parameter can name DIR more than once, so the replacement repeats until none is left.
  for (size_t at; (at = args.find("DIR")) != std::string::npos;) args.replace(at, 3, dir);
  CliResult r = RunCli("asm " + source.Path() + " " + args);
  EXPECT_EQ(r.ExitCode, 2) << r.Output;
  EXPECT_NE(r.Output.find("error: cannot write the file"), std::string::npos) << r.Output;
  EXPECT_EQ(ReadBytes(dir + "/out.bin"), "old");
  EXPECT_FALSE(fs::exists(dir + "/machine"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  // Directory iteration has no specified order, so the names are sorted before the comparison. The
  // exact list also catches leftover temporary files under any name.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"adir", "out.bin", "prog.s"}));
}

// In each case the output that fails is the listing or symbol file, through a missing parent
// directory or the directory adir, while the code output alone could be written. This shows that a
// good output is held back when another one fails.
INSTANTIATE_TEST_SUITE_P(Outputs, AsmOutputFailure,
                         ::testing::Values("-o DIR/out.bin -l DIR/none/x.lst",
                                           "--image rom1 -o DIR/out.bin --symbols DIR/none/x.sym",
                                           "-o DIR/out.bin -l - --symbols DIR/adir",
                                           "--images DIR/machine/new -l DIR/none/x.lst",
                                           "--images DIR/machine --symbols DIR/adir"));

// The machine loads its images from regular files: a pipe or device among
// the --images files, or at the end of a link there, is refused and no file
// is written, while -o still writes through a device.
TEST(AsmCommand, ImagesMustBeRegularFiles) {
  TempFile source(BothWidths, "prog.s");
  const fs::path root = InDir(source.Path());
  const fs::path machine = root / "machine", pipe = root / "pipe";
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const std::vector<std::pair<const char*, fs::path>> targets = {
      {"rom0.bin", pipe}, {"rom1.bin", pipe}, {"rom1.bin", "/dev/null"}};
  for (const auto& [name, target] : targets) {
    fs::remove_all(machine);
    fs::create_directory(machine);
    fs::create_symlink(target, machine / name);
    // Declared outside the block so that the result outlives the pipe reader, which is gone before
    // the checks and the next round.
    CliResult r;
    {
      // Opening a pipe for writing blocks until someone opens it for reading. The reader keeps a
      // faulty tool from hanging the test, and Fired() must stay false: the refusal may not depend
      // on a partner turning up.
      host_files::PipePartnerAfterAWhile reader(pipe, host_files::PipeEnd::Reader);
      r = RunCli("asm " + source.Path() + " --images " + machine.string());
      EXPECT_FALSE(reader.Fired()) << name << " -> " << target;
    }
    EXPECT_EQ(r.ExitCode, 2) << name << " -> " << target << ": " << r.Output;
    // The message names the path inside the --images directory, not the target of the link.
    EXPECT_NE(r.Output.find((machine / name).string() + ": error: cannot write the file: not a regular file"),
              std::string::npos)
        << r.Output;
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(machine)) names.push_back(entry.path().filename().string());
    // The source fills both ROMs, so the other image could have been written; finding only the
    // link shows that one refused image stops both.
    EXPECT_EQ(names, std::vector<std::string>{name}) << "written beside the refused " << name;
  }
  fs::remove(pipe);
  // After the last round rom1.bin is the link to /dev/null. Removing it deletes only the link and
  // frees the name for the pipe.
  fs::remove(machine / "rom1.bin");
  ASSERT_EQ(mkfifo((machine / "rom1.bin").c_str(), 0600), 0);  // the pipe itself, not a link to it
  host_files::PipePartnerAfterAWhile reader(machine / "rom1.bin", host_files::PipeEnd::Reader);
  EXPECT_EQ(RunCli("asm " + source.Path() + " --images " + machine.string()).ExitCode, 2);
  EXPECT_FALSE(reader.Fired());
  TempFile raw(Program, "raw.s");
  EXPECT_EQ(RunCli("asm " + raw.Path() + " -o /dev/null").ExitCode, 0);
}

// The note on an image that gave no bytes says what is wrong with it.
TEST(DisasmCommand, NotesSayWhatIsWrongWithAnImage) {
  // Two bytes are far less than a full rom1.bin, so its "short" note is expected in every round,
  // next to the changing note on rom0.bin.
  TempFile short_rom("\x01\x02", "rom1.bin");
  const fs::path dir = InDir(short_rom.Path());
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"missing", "note: rom0.bin is missing;"},
      {"pipe", "note: rom0.bin is not a regular file;"},
      {"directory", "note: rom0.bin is a directory;"},
  };
  for (const auto& [kind, note] : cases) {
    // Clears what the previous round left, be it a pipe or a directory, and does nothing when
    // there is none. The "missing" round needs no further setup.
    fs::remove_all(dir / "rom0.bin");
    // No writer ever opens this pipe, so a tool that opened it for reading in the ordinary
    // blocking way would never return.
    if (kind == "pipe") {
      ASSERT_EQ(mkfifo((dir / "rom0.bin").c_str(), 0600), 0);
    }
    if (kind == "directory") fs::create_directory(dir / "rom0.bin");
    CliResult r = RunCliIn(dir.string(), "disasm --count 1");
    // Unusable images lead to notes, not to a failure: disasm still exits with 0.
    EXPECT_EQ(r.ExitCode, 0) << kind << ": " << r.Output;
    EXPECT_NE(r.Output.find(note), std::string::npos) << kind << ": " << r.Output;
    EXPECT_NE(r.Output.find("note: rom1.bin is short;"), std::string::npos) << kind << ": " << r.Output;
  }
}

TEST(DisasmCommand, RawFilesInBothWidths) {
  // The jump's operand byte lies at &H1004 and 83 means 3 back, giving &H1001. The byte 19 has no
  // instruction here and is shown as a row of stars.
  TempFile raw(std::string("\x02\x65\x0A\xB7\x83\x19", 6), "code.bin");
  CliResult r = RunCli("disasm --raw " + raw.Path() + " --base 0x1000");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output,
            "01000: 02 65 0A     ld    $5,$10\n"
            "01003: B7 83        jr    &H1001\n"
            "01005: 19           ****\n");
  // With --wide one address holds two bytes, so B0 05 both lie in cell &H100 and the forward
  // distance 5 leads to &H0105. The explicit length keeps the final zero byte.
  TempFile cells(std::string("\xB0\x05\xF8\x00", 4), "cells.bin");
  r = RunCli("disasm --raw " + cells.Path() + " --base '&H100' --wide --count 1");
  ASSERT_EQ(r.ExitCode, 0) << r.Output;
  EXPECT_EQ(r.Output, "00100: B0 05        jr    z,&H0105\n");
}

TEST(DisasmCommand, ARawFileMustFitTheSegmentOfItsBase) {
  TempFile raw(std::string(3, '\xF8'), "three.bin");
  // Output is a piece of the listing when the file fits and of the error when it does not. Three
  // bytes from 0xFFFD end exactly at 0xFFFF, while one address later only two fit. In wide cells
  // three bytes take two addresses, so 0x1FFFE is the last base that works, and the missing half
  // of the final cell shows as FF.
  struct Case {
    const char* Args;
    int Status;
    const char* Output;
  } cases[] = {
      {"--base 0xFFFD", 0, "0FFFF: F8           nop"},
      {"--base 0xFFFE", 2, "3 bytes do not fit in the 64 KiB segment of --base (2 bytes fit from there)"},
      {"--base 0x1FFFF --wide", 2, "3 bytes do not fit in the 64 KiB segment of --base (2 bytes fit from there)"},
      {"--base 0x1FFFE --wide", 0, "1FFFF: F8 FF        "},
  };
  for (const Case& c : cases) {
    CliResult r = RunCli("disasm --raw " + raw.Path() + " " + c.Args);
    EXPECT_EQ(r.ExitCode, c.Status) << c.Args << "\n" << r.Output;
    EXPECT_NE(r.Output.find(c.Output), std::string::npos) << c.Args << "\n" << r.Output;
  }
  TempFile empty("", "empty.bin");
  CliResult r = RunCli("disasm --raw " + empty.Path());
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Output.find("the file is empty"), std::string::npos) << r.Output;
}

TEST(VectorCommands, CheckReportsDifferences) {
  // Byte 248 (F8) at 4096 is a correct nop; only the operands "x" are wrong on purpose, so the
  // check must report that field and exit with 1.
  TempFile dis(R"([{"name": "nop", "address": 4096, "mem": [[4096, 248]],
                    "mnemonic": "nop", "operands": "x", "next": 4097}])");
  CliResult r = RunCli("dis-vectors --check " + dis.Path());
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_NE(r.Output.find("operands: expected \"x\", got \"\""), std::string::npos) << r.Output;

  // 300 does not fit the byte operand, so the source is an error, and the listed code bytes must
  // not count as a difference.
  TempFile asmCase(R"([{"name": "error ignores code", "source": "ld $1,300", "address": 4096,
                        "wide": 0, "pos": 10, "code": [1, 2]}])");
  r = RunCli("asm-vectors --check " + asmCase.Path());
  EXPECT_EQ(r.ExitCode, 0) << r.Output;

  // 65 spaces are one more than the limit of 64. A vector file that breaks the format gives status
  // 2, as distinct from 1 for a difference.
  TempFile tooLong(R"([{"source": ")" + std::string(65, ' ') + R"(", "address": 0, "pos": 0}])");
  r = RunCli("asm-vectors " + tooLong.Path());
  EXPECT_EQ(r.ExitCode, 2);
  EXPECT_NE(r.Output.find("longer than 64"), std::string::npos) << r.Output;
}

// Every sub-command's --help gives its exit statuses, as docs/cli.md does.
TEST(Help, GivesEverySubCommandsExitStatus) {
  // Names of two words such as "state info" work because the name is simply joined with " --help"
  // into one argument string.
  const char* commands[] = {"run",  "debug",  "state info", "state diff",  "replay",      "test",
                            "bench", "asm",   "disasm",     "cpu-vectors", "dis-vectors", "asm-vectors"};
  for (const char* command : commands) {
    CliResult h = RunCli(std::string(command) + " --help");
    EXPECT_EQ(h.ExitCode, 0) << command;
    EXPECT_NE(h.Output.find("Exit status: 0"), std::string::npos) << command << ":\n" << h.Output;
    EXPECT_NE(h.Output.find("for a wrong option or value"), std::string::npos) << command << ":\n" << h.Output;
  }
  CliResult a = RunCli("asm --help");
  EXPECT_NE(a.Output.find("1 for an error in the source or its layout; 2 when a file cannot be read or written"),
            std::string::npos)
      << a.Output;
}

TEST(Help, ExplainsEveryCommand) {
  CliResult r = RunCli("--help");
  for (const char* name : {"asm", "disasm", "asm-vectors", "dis-vectors"})
    EXPECT_NE(r.Output.find(name), std::string::npos) << name;
  for (const char* command : {"asm", "disasm", "asm-vectors", "dis-vectors"}) {
    CliResult h = RunCli(std::string(command) + " --help");
    EXPECT_EQ(h.ExitCode, 0) << command;
    EXPECT_NE(h.Output.find("Usage"), std::string::npos) << h.Output;
  }
}

}  // namespace
