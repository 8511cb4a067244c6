/*
 * Runs the emulator's start-up and shutdown in temporary directories and checks what they read,
 * report and write. StartupCreate loads the configuration and the images from the current
 * directory and takes the program directory from the path it is given. StartupShow then resets the
 * machine, and StartupClose saves the register and RAM images into the program directory. The
 * machine, the driver and the collected reports are global, so the fixture resets them around each
 * test. Several tests put pipes, links, directories, size limits or missing permissions in the
 * way, to check that a failed load or save leaves the old images whole.
 */
#include "frontend/startup.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <algorithm>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "frontend/driver.h"
#include "frontend/machine.h"
#include "peripherals/dos.h"
#include "peripherals/host_report.h"
#include "peripherals/lcd.h"
#include "peripherals/port.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"
#include "frontend/host_files.h"
#include "peripherals/host_file.h"

namespace fs = std::filesystem;

namespace {

using namespace host_files;

// Messages in the order they were raised. Tests mostly compare the whole list, so the order of
// loading and saving is checked too, and they clear it between phases.
std::vector<std::string> reports;
void CollectReport(ReportKind, const std::string& text) { reports.push_back(text); }

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  // The term i * 7 alone repeats every 256 bytes; i >> 8 shifts each block by one, so data read
  // 256 bytes off is noticed. With seed 1, byte 0 is 1 and byte 256 is 2.
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
  return bytes;
}

// Each test runs in a fresh current directory ("machine") with a separate
// program directory ("program").
class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = MakeTempDir("dravik-startup");
    ASSERT_FALSE(root.empty());
    machine = root / "machine";
    program = root / "program";
    fs::create_directories(machine);
    fs::create_directories(program);
    // Must be kept before the directory changes, as TearDown returns to it.
    saved = fs::current_path();
    fs::current_path(machine);
    ResetProgramState();
    reports.clear();
    SetReportHandler(CollectReport);
  }
  void TearDown() override {
    SetReportHandler(nullptr);
    ResetProgramState();
    // The current directory lies inside root, so it is left before root is removed.
    fs::current_path(saved);
    fs::remove_all(root);
  }
  // Only the directory part of this path matters here; no file called dravik has to exist in it.
  void Create() { StartupCreate((program / "dravik").string()); }

  // Images are read from machine and saved to program; saved is the directory the test process
  // came from.
  fs::path root, machine, program, saved;
};

TEST_F(StartupTest, NoFilesGiveFilledMemoryDefaultsAndOneMessagePerRequiredFile) {
  Create();
  // The file rom1.bin is named twice because two regions load from it and each reports for itself.
  // Missing RAM and register images raise no message.
  EXPECT_EQ(reports, (std::vector<std::string>{"Failed to load the file charset.bin", "Failed to load the file rom0.bin",
                                               "Failed to load the file rom1.bin", "Failed to load the file rom1.bin"}));
  for (uint8_t r : Cpu.Reg) EXPECT_EQ(r, 0xFF);
  EXPECT_EQ(Cpu.SS, 0xFFFF);
  EXPECT_EQ(Cpu.US, 0xFFFF);
  for (int r = 0; r < RegionCount; ++r)
    for (int32_t i = 0; i < RegionHostSize(r); ++i) ASSERT_EQ(Bus.MemoryMap[r].Host[i], 0xFF);
  for (uint8_t cell : Lcd.CharGen) ASSERT_EQ(cell, 0x0F);
  EXPECT_EQ(Driver.OscFreq, 910);
  EXPECT_EQ(Driver.TicksPerSecond, 100);
  EXPECT_EQ(Dos.DiskPath, (machine / "disk0").string());
  EXPECT_EQ(Startup.ProgramDir, program);
}

TEST_F(StartupTest, ImagesFillTheirRegionsFromTheirOffsets) {
  // The first 0xC00 cells take two bytes each, which makes the 6144 bytes of rom0.bin. The RAM
  // image covers 0x16000 to 0x1FFFF, or 40960 bytes. The file rom1.bin serves two regions:
  // addresses up to 0x0FFFF use their own value as file offset, while 0x20000 starts at offset
  // 0x10000.
  std::vector<uint8_t> rom0 = Pattern(6144, 1), rom1 = Pattern(131072, 2), ram = Pattern(40960, 3);
  WriteFile("rom0.bin", rom0);
  WriteFile("rom1.bin", rom1);
  WriteFile("ram0.bin", ram);
  WriteFile("charset.bin", Pattern(2048, 4));
  Create();
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(*ReadPointer(0x00000), rom0[0]);
  EXPECT_EQ(ReadPointer(0x00001)[1], rom0[3]);  // second byte of cell 1
  EXPECT_EQ(*ReadPointer(0x00C00), rom1[0x00C00]);
  EXPECT_EQ(*ReadPointer(0x0FFFF), rom1[0x0FFFF]);
  EXPECT_EQ(*ReadPointer(0x20000), rom1[0x10000]);
  EXPECT_EQ(*ReadPointer(0x2FFFF), rom1[0x1FFFF]);
  EXPECT_EQ(*ReadPointer(0x16000), ram[0]);
  EXPECT_EQ(*ReadPointer(0x1FFFF), ram[40959]);
}

TEST_F(StartupTest, ShortImagesAreReportedAndKeepWhatTheyHold) {
  // 65536 bytes fill the first region of rom1.bin up to 0x0FFFF and leave nothing for the second,
  // which starts at offset 0x10000.
  std::vector<uint8_t> rom1 = Pattern(65536, 5), charset = Pattern(2047, 6);
  WriteFile("rom1.bin", rom1);
  WriteFile("charset.bin", charset);
  WriteFile("ram0.bin", Pattern(100, 7));
  Create();
  // Only region 3 of "rom1.bin" lacks bytes; a short RAM image is silent.
  EXPECT_EQ(reports, (std::vector<std::string>{"Failed to load the file charset.bin", "Failed to load the file rom0.bin",
                                               "Failed to load the file rom1.bin"}));
  EXPECT_EQ(*ReadPointer(0x0FFFF), rom1[0xFFFF]);
  EXPECT_EQ(*ReadPointer(0x20000), 0xFF);
  // 0x63 is 99, the last byte of the 100-byte image; the next address keeps the 0xFF fill.
  EXPECT_EQ(*ReadPointer(0x16063), Pattern(100, 7)[99]);
  EXPECT_EQ(*ReadPointer(0x16064), 0xFF);
  // Column 7 of character 255 came from byte 2047, which was missing.
  EXPECT_EQ(Lcd.CharGen[255 * 16 + 14], 0x0F);
  EXPECT_EQ(Lcd.CharGen[255 * 16 + 15], 0x0F);
  // Each character has 8 bytes, and each byte becomes two cells, high half first. Byte 2046 is 255
  // * 8 + 6, so it lands in cells 12 and 13 of character 255.
  EXPECT_EQ(Lcd.CharGen[255 * 16 + 12], charset[2046] >> 4);
  EXPECT_EQ(Lcd.CharGen[255 * 16 + 13], charset[2046] & 0x0F);
}

TEST_F(StartupTest, UnreadableImagesAreReportedAndStartUpGoesOn) {
  // A directory where an image should be: it exists but cannot be read.
  for (const char* name : {"ram0.bin", "register.bin", "rom0.bin"}) fs::create_directory(name);
  WriteFile("rom1.bin", Pattern(131072, 8));
  WriteFile("charset.bin", Pattern(2048, 9));
  Create();
  // A RAM or register image that exists but cannot be read is reported, although a missing one is
  // not.
  EXPECT_EQ(reports, (std::vector<std::string>{"Failed to load the file register.bin", "Failed to load the file rom0.bin",
                                               "Failed to load the file ram0.bin"}));
  EXPECT_EQ(*ReadPointer(0x16000), 0xFF);
  EXPECT_EQ(Cpu.SS, 0xFFFF);
  EXPECT_EQ(*ReadPointer(0x00C00), Pattern(131072, 8)[0xC00]);
}

TEST_F(StartupTest, SpecialFilesInPlaceOfImagesAreReportedAndNeverWritten) {
  // The program's directory is the current one, so a save would replace them.
  ASSERT_EQ(mkfifo("ram0.bin", 0600), 0);
  ASSERT_EQ(mkfifo(ConfigFile, 0600), 0);
  fs::create_symlink("/dev/null", "register.bin");
  {
    // Opening a pipe for reading normally waits for a writer, so a loader that simply opened these
    // names would hang the test.
    TimeoutGuard guard;
    StartupCreate((machine / "dravik").string());
    EXPECT_FALSE(guard.Fired()) << "start-up waited on a pipe";
  }
  // Searches the list instead of comparing it, because the missing ROM and character images are
  // reported as well.
  for (const char* name : {"register.bin", "ram0.bin", ConfigFile})
    EXPECT_NE(std::find(reports.begin(), reports.end(), std::string("Failed to load the file ") + name), reports.end())
        << name;
  EXPECT_EQ(Driver.OscFreq, DefaultOscFreq);
  reports.clear();
  EXPECT_FALSE(StartupClose());
  EXPECT_EQ(reports, (std::vector<std::string>{"Failed to save the file register.bin", "Failed to save the file ram0.bin"}));
  EXPECT_TRUE(fs::is_fifo("ram0.bin"));
  EXPECT_TRUE(fs::is_symlink("register.bin"));
  // A save that followed the link and put a new file in place of its target would have turned the
  // device into a regular file, which root is able to do.
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

TEST_F(StartupTest, SaveOverALinkToSomethingElseThanAFileIsRefused) {
  Create();
  ASSERT_EQ(mkfifo((root / "fifo").c_str(), 0600), 0);
  // The link is made after start-up and in the program directory, so only the save meets it.
  fs::create_symlink(root / "fifo", program / "ram0.bin");
  reports.clear();
  EXPECT_FALSE(StartupClose());
  EXPECT_EQ(reports, std::vector<std::string>{"Failed to save the file ram0.bin"});
  EXPECT_TRUE(fs::is_fifo(root / "fifo"));
  // The refusal of one image does not keep the other from being saved.
  EXPECT_EQ(ReadFile(program / "register.bin").size(), 36u);
}

// Counts the temporary files of interrupted saves in dir.
size_t TemporaryCount(const fs::path& dir) {
  return size_t(std::count_if(fs::directory_iterator(dir), fs::directory_iterator(), [](const fs::directory_entry& e) {
    return IsSaveTemporaryName(e.path().filename().string());
  }));
}

TEST_F(StartupTest, SaveKilledWhileWritingKeepsTheImagesTogetherAndTheNextStartTidiesUp) {
  WriteFile(program / "ram0.bin", Pattern(40960, 3));
  WriteFile(program / "register.bin", Pattern(36, 4));
  Create();
  *WritePointer(0x16000) = 0x00;
  // The complement of the old first byte, 4, is 0xFB, so the new register image is certain to
  // differ from the old one and a replacement would be seen.
  Cpu.Reg[0] = uint8_t(~Pattern(36, 4)[0]);
  // The size limit and the fatal signal must hit only a child; the parent stays alive to inspect
  // the files.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The file-size limit kills the save part-way through the RAM image,
    // after the register image is written.
    rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    // An ignored signal would be inherited, and the write would then return an error instead of
    // ending the process.
    std::signal(SIGXFSZ, SIG_DFL);
    // 1000 bytes leave room for the 36-byte register image but not for the 40960 bytes of RAM.
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    SaveMachineImages();
    // Reached only if the save survives; the normal exit then fails the signal check in the
    // parent. _exit also skips the exit handlers copied from the parent.
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << "the save was not cut short";
  EXPECT_EQ(ReadFile(program / "register.bin"), Pattern(36, 4)) << "the register image is newer than the RAM";
  EXPECT_EQ(ReadFile(program / "ram0.bin"), Pattern(40960, 3));
  // One temporary file for each image: the finished register image has not been moved into place,
  // because the RAM image was not complete.
  EXPECT_EQ(TemporaryCount(program), 2u);
  FreeRegions();
  Create();
  // The next start removes the leftovers, and only the two old images remain.
  EXPECT_EQ(TemporaryCount(program), 0u);
  EXPECT_EQ(std::distance(fs::directory_iterator(program), fs::directory_iterator()), 2);
}

TEST_F(StartupTest, RegisterImageLayout) {
  std::vector<uint8_t> image(36);
  for (int i = 0; i < 32; ++i) image[i] = uint8_t(0x40 + i);
  // After the 32 registers come SS and US, low byte first: 00 20 gives 0x2000 and F0 FF gives
  // 0xFFF0.
  image[32] = 0x00;
  image[33] = 0x20;
  image[34] = 0xF0;
  image[35] = 0xFF;
  WriteFile("register.bin", image);
  Create();
  for (int i = 0; i < 32; ++i) EXPECT_EQ(Cpu.Reg[i], 0x40 + i);
  EXPECT_EQ(Cpu.SS, 0x2000);
  EXPECT_EQ(Cpu.US, 0xFFF0);
  uint8_t packed[RegisterImageSize];
  // Packing must be the exact inverse of loading, or registers would change from one session to
  // the next.
  PackRegisterImage(packed);
  EXPECT_EQ(std::vector<uint8_t>(packed, packed + RegisterImageSize), image);
}

struct ConfigCase {
  const char* text;
  int32_t oscFreq;
  const char* diskPath;  // relative to the current directory
  // Null means that the case must raise no message.
  const char* report = nullptr;
};

TEST_F(StartupTest, ConfigurationKeysAndValues) {
  // Text that is not a number, an empty value and one too large to parse all give the default 910,
  // while 2000000000 parses and is cut to 2147483. A leading $ marks hexadecimal, so $10 is 16.
  // Section and key names ignore case, the first of two equal keys wins, and a key in another
  // section is not seen.
  const ConfigCase cases[] = {
      {"", 910, "disk0"},
      {"[Settings]\nOscFreq=455\n[Fdd]\nPath=floppy\n", 455, "floppy"},
      {"[settings]\noscfreq = 1820\n[FDD]\nPATH = a/../b\n", 1820, "b"},
      {"[Settings]\nOscFreq=12abc\n", 910, "disk0"},
      {"[Settings]\nOscFreq=\n", 910, "disk0"},
      {"[Settings]\nOscFreq=99999999999\n", 910, "disk0"},
      {"[Settings]\nOscFreq=-5\n", -5, "disk0", "OscFreq -5 in dravik.ini is not above 0: the machine will not run"},
      {"[Settings]\nOscFreq=0\n", 0, "disk0", "OscFreq 0 in dravik.ini is not above 0: the machine will not run"},
      {"[Settings]\nOscFreq=$10\n", 16, "disk0"},
      {"[Settings]\nOscFreq=2000000000\n", 2147483, "disk0"},
      {"[Other]\nOscFreq=100\nPath=x\n", 910, "disk0"},
      {"[Settings]\nOscFreq=300\nOscFreq=400\n", 300, "disk0"},
      {"[Settings]\nOther=1\n  OscFreq=600\n[Fdd]\n\tPath=x\n", 600, "x"},  // indented keys are keys
  };
  for (const ConfigCase& c : cases) {
    SCOPED_TRACE(c.text);
    WriteText(ConfigFile, c.text);
    reports.clear();
    // ReadConfig has to set the defaults anew each time; otherwise the 1820 of one case would
    // remain in the next, which expects 910.
    ReadConfig();
    EXPECT_EQ(Driver.OscFreq, c.oscFreq);
    EXPECT_EQ(Dos.DiskPath, (machine / c.diskPath).string());
    EXPECT_EQ(reports, c.report ? std::vector<std::string>{c.report} : std::vector<std::string>{});
  }
  reports.clear();
  // An empty path names the current directory itself.
  WriteText(ConfigFile, "[Fdd]\nPath=\n");
  ReadConfig();
  EXPECT_EQ(Dos.DiskPath, machine.string());
  EXPECT_TRUE(reports.empty());
}

TEST_F(StartupTest, UnreadableConfigurationIsReportedAndGivesTheDefaults) {
  fs::create_directory(ConfigFile);
  ReadConfig();
  EXPECT_EQ(reports, std::vector<std::string>{"Failed to load the file dravik.ini"});
  EXPECT_EQ(Driver.OscFreq, 910);
}

TEST_F(StartupTest, OverlongConfigurationLineIsReportedAndGivesTheDefaults) {
  // The reader takes lines of up to 199 characters; a longer value would be cut.
  const std::string fits(194, 'd');
  // "Path=" has 5 characters, and with 194 more the line is exactly 199 long.
  WriteText(ConfigFile, "[Settings]\nOscFreq=455\n[Fdd]\nPath=" + fits + "\n");
  ReadConfig();
  EXPECT_EQ(Dos.DiskPath, (machine / fits).string());
  EXPECT_EQ(Driver.OscFreq, 455);
  // The carriage return does not count towards the 199 characters and does not end up in the path.
  WriteText(ConfigFile, "[Fdd]\r\nPath=" + fits + "\r\n");
  ReadConfig();
  EXPECT_EQ(Dos.DiskPath, (machine / fits).string());
  EXPECT_TRUE(reports.empty());

  // One character more makes 200. The whole file is then dropped, including the valid OscFreq line
  // before the long one.
  WriteText(ConfigFile, "[Settings]\nOscFreq=455\n[Fdd]\nPath=" + fits + "e\n");
  ReadConfig();
  EXPECT_EQ(reports, std::vector<std::string>{"Failed to load the file dravik.ini"});
  EXPECT_EQ(Dos.DiskPath, (machine / "disk0").string());
  EXPECT_EQ(Driver.OscFreq, 910);
}

TEST_F(StartupTest, ProgramDirIsWhereTheProgramWasStartedFrom) {
  EXPECT_EQ(ProgramDirOf("/opt/plenix/dravik"), fs::path("/opt/plenix"));
  // A relative path is taken from the current directory, which is machine here.
  EXPECT_EQ(ProgramDirOf("bin/dravik"), machine / "bin");
  // A link to the executable in another directory makes that directory the program's.
  fs::create_directory("linked");
  fs::create_symlink(program / "dravik", "linked/dravik");
  EXPECT_EQ(ProgramDirOf("linked/dravik"), machine / "linked");
}

TEST_F(StartupTest, BareProgramNameIsFoundAlongPath) {
  WriteText(program / "dravik", "");
  // The search must find an executable file, so the empty one gets that permission.
  fs::permissions(program / "dravik", fs::perms::owner_all);
  // Copied into a string because setenv may invalidate the pointer that getenv returned.
  std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The first entry does not exist and has to be passed over.
  setenv("PATH", ("/nonexistent:" + program.string()).c_str(), 1);
  fs::path found = ProgramDirOf("dravik");
  setenv("PATH", oldPath.c_str(), 1);
  EXPECT_EQ(found, program);
}

TEST_F(StartupTest, ImagesAreReadHereAndWrittenToTheProgramDir) {
  WriteFile("rom0.bin", Pattern(6144, 1));
  WriteFile("rom1.bin", Pattern(131072, 2));
  WriteFile("ram0.bin", Pattern(40960, 3));
  WriteFile("charset.bin", Pattern(2048, 4));
  Create();
  StartupShow();
  *WritePointer(0x16000) = 0x5A;
  *ReadPointer(0x00C00) = 0x77;  // a patched ROM byte is never saved
  Cpu.Reg[0] = 0x12;
  Cpu.SS = 0x3456;
  StartupClose();
  EXPECT_TRUE(reports.empty());
  std::vector<uint8_t> ram = ReadFile(program / "ram0.bin");
  ASSERT_EQ(ram.size(), 40960u);
  EXPECT_EQ(ram[0], 0x5A);
  EXPECT_EQ(ram[1], Pattern(40960, 3)[1]);
  std::vector<uint8_t> regs = ReadFile(program / "register.bin");
  ASSERT_EQ(regs.size(), 36u);
  EXPECT_EQ(regs[0], 0x12);
  // SS is stored low byte first, so 0x3456 becomes 56 34.
  EXPECT_EQ(regs[32], 0x56);
  EXPECT_EQ(regs[33], 0x34);
  EXPECT_FALSE(fs::exists(program / "rom0.bin"));
  EXPECT_FALSE(fs::exists(program / "rom1.bin"));
  // The image that was loaded stays as it was; the change goes only to the copy in the program
  // directory.
  EXPECT_EQ(ReadFile("ram0.bin"), Pattern(40960, 3));
  EXPECT_EQ(std::distance(fs::directory_iterator(program), fs::directory_iterator()), 2);
  EXPECT_TRUE(Driver.BreakFlag);
  // Closing also frees the memory regions, so nothing may read through the bus after it.
  EXPECT_EQ(Bus.MemoryMap[2].Host, nullptr);
}

TEST_F(StartupTest, SaveWritesTheOffsetAsZerosThenTheBytes) {
  // Set by hand because StartupCreate, which normally does it, is not run here.
  Startup.ProgramDir = program;
  const uint8_t bytes[3] = {1, 2, 3};
  ASSERT_TRUE(SaveImage("image.bin", bytes, 3, 2));
  EXPECT_EQ(ReadFile(program / "image.bin"), (std::vector<uint8_t>{0, 0, 1, 2, 3}));
}

TEST_F(StartupTest, SaveThroughALinkUpdatesTheLinkedImage) {
  Startup.ProgramDir = program;
  WriteFile(root / "shared.bin", {9, 9});
  fs::create_symlink(root / "shared.bin", program / "ram0.bin");
  const uint8_t bytes[2] = {4, 5};
  ASSERT_TRUE(SaveImage("ram0.bin", bytes, 2, 0));
  // The link itself must survive: putting the new file in its place would cut it off from the
  // shared image.
  EXPECT_TRUE(fs::is_symlink(program / "ram0.bin"));
  EXPECT_EQ(ReadFile(root / "shared.bin"), (std::vector<uint8_t>{4, 5}));
}

// A file-size limit makes the write fail part-way, even for root.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // By default this signal ends the process. When it is ignored, the write that exceeds the
    // limit fails with an error that the save can report.
    oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered. An ordinary process cannot raise a hard limit again, so the
    // destructor could not undo that.
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, oldHandler_);
  }

 private:
  rlimit saved_;
  void (*oldHandler_)(int);
};

TEST_F(StartupTest, FailedSaveKeepsTheOldImageAndIsReported) {
  WriteFile(program / "ram0.bin", Pattern(40960, 3));
  WriteFile(program / "register.bin", Pattern(36, 4));
  Create();
  reports.clear();
  *WritePointer(0x16000) = 0x00;
  {
    // The braces lift the limit before the checks run.
    FileSizeLimit limit(1000);  // room for the register image, not for the RAM
    SaveMachineImages();
  }
  EXPECT_EQ(reports, std::vector<std::string>{"Failed to save the file ram0.bin"});
  EXPECT_EQ(ReadFile(program / "ram0.bin"), Pattern(40960, 3));
  EXPECT_EQ(ReadFile(program / "register.bin").size(), 36u);
  // The registers hold the 0xFF fill, not the old pattern. A failed RAM write therefore keeps only
  // the old RAM image, while the register image is still replaced.
  EXPECT_NE(ReadFile(program / "register.bin"), Pattern(36, 4));
  EXPECT_EQ(std::distance(fs::directory_iterator(program), fs::directory_iterator()), 2) << "a temporary file was left";
}

// Runs the scope as an unprivileged user that owns the given paths, so that
// file permissions hold also when the tests run as root.
class UnprivilegedUser {
 public:
  UnprivilegedUser(const fs::path& root, std::initializer_list<fs::path> owned) {
    // An ordinary user is already bound by file permissions, so nothing is changed and the
    // destructor has nothing to undo.
    if (geteuid() != 0) return;
    // Others get the right to pass through root, without which the new user could not reach the
    // directories inside it.
    fs::permissions(root, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    for (const fs::path& path : owned) EXPECT_EQ(chown(path.c_str(), Nobody, Nobody), 0);
    // Comes after chown, which needs root. Only the effective user changes, so the destructor can
    // switch back to root.
    switched_ = seteuid(Nobody) == 0;
    EXPECT_TRUE(switched_);
  }
  ~UnprivilegedUser() {
    if (switched_) {
      EXPECT_EQ(seteuid(0), 0);
    }
  }

 private:
  static constexpr uid_t Nobody = 65534;
  bool switched_ = false;
};

TEST_F(StartupTest, ImagesThatCouldNotBeReadAreNotWrittenOver) {
  // Write-only images exist but cannot be read; the program's directory is
  // the current one, so saving would replace them.
  WriteFile("ram0.bin", Pattern(40960, 3));
  WriteFile("register.bin", Pattern(36, 4));
  // With write permission alone, even the owner cannot read the images, yet a careless save could
  // still replace them.
  for (const char* name : {"ram0.bin", "register.bin"}) fs::permissions(name, fs::perms::owner_write);
  {
    UnprivilegedUser user(root, {machine, machine / "ram0.bin", machine / "register.bin"});
    StartupCreate((machine / "dravik").string());
    // Confirms that the save would aim at the very files that could not be read.
    ASSERT_EQ(Startup.ProgramDir, machine);
    EXPECT_NE(std::find(reports.begin(), reports.end(), "Failed to load the file ram0.bin"), reports.end());
    reports.clear();
    StartupClose();
  }
  EXPECT_EQ(reports, (std::vector<std::string>{"Failed to save the file register.bin", "Failed to save the file ram0.bin"}));
  // Read permission is added back so that the checks also work when the tests do not run as root.
  for (const char* name : {"ram0.bin", "register.bin"}) fs::permissions(name, fs::perms::owner_read, fs::perm_options::add);
  EXPECT_EQ(ReadFile("ram0.bin"), Pattern(40960, 3));
  EXPECT_EQ(ReadFile("register.bin"), Pattern(36, 4));
  EXPECT_EQ(std::distance(fs::directory_iterator(machine), fs::directory_iterator()), 2) << "a temporary file was left";
}

TEST_F(StartupTest, SaveIntoAMissingDirectoryFails) {
  // The directory is not created for the save; the call just returns false.
  Startup.ProgramDir = root / "gone";
  const uint8_t byte = 1;
  EXPECT_FALSE(SaveImage("ram0.bin", &byte, 1, 0));
}

TEST_F(StartupTest, ShowResetsTheMachineAndTheDriverFlags) {
  Create();
  // Sets values that differ from the reset ones, so that the checks cannot pass by chance.
  Driver.BreakFlag = true;
  Driver.StepCount = 5;
  Driver.BreakAddress = 0x100;
  Driver.ResumeDelay = 7;
  Cpu.Halted = true;
  Cpu.PC = 0x1234;
  Cpu.TM = 0x21;
  StartupShow();
  EXPECT_FALSE(Driver.BreakFlag);
  EXPECT_EQ(Driver.StepCount, -1);
  EXPECT_EQ(Driver.BreakAddress, -1);
  EXPECT_EQ(Driver.ResumeDelay, 0);
  // Fits the defaults: 910 * 1000 / 100 ticks per second = 9100.
  EXPECT_EQ(Driver.CyclesPerTick, 9100);
  EXPECT_FALSE(Cpu.Halted);
  EXPECT_EQ(Cpu.PC, 0);
  EXPECT_EQ(Cpu.KY, 0x0C00);
  // Unlike PC and the halt flag, TM is not touched by the reset.
  EXPECT_EQ(Cpu.TM, 0x21);
  EXPECT_EQ(Cpu.F, 0x08);
  EXPECT_EQ(Port.PortInput, 0xDF);
}

}  // namespace
