#include "frontend/startup.h"

#include <ini.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>

#include "frontend/driver.h"
#include "frontend/machine_reset.h"
#include "peripherals/dos.h"
#include "peripherals/fdd.h"
#include "peripherals/host_file.h"
#include "peripherals/host_report.h"
#include "peripherals/keyboard.h"
#include "peripherals/lcd.h"
#include "processor/bus.h"
#include "processor/cpu_state.h"

namespace fs = std::filesystem;

StartupState Startup;

namespace {

std::optional<fs::path> FindOnPath(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return std::nullopt;
  std::string_view rest = path;
  while (true) {
    size_t colon = rest.find(':');
    fs::path dir(std::string(rest.substr(0, colon)));
    if (dir.empty()) dir = ".";  // an empty entry is the current directory
    fs::path candidate = dir / name;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && access(candidate.c_str(), X_OK) == 0)
      return fs::absolute(dir, ec);
    if (colon == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(colon + 1);
  }
}

fs::path RunningExecutableDir() {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::current_path(ec) : exe.parent_path();
}

// Reads up to count bytes from offset; the number read, or -1 on an error.
int32_t ReadAt(int fd, uint8_t* data, int32_t count, int32_t offset) {
  int32_t got = 0;
  while (got < count) {
    ssize_t n = pread(fd, data + got, size_t(count - got), offset + got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += int32_t(n);
  }
  return got;
}

// One image of the start-up. With ImageSource::None every file counts as
// missing and nothing is reported, since nothing was looked for.
ImageRead LoadStep(ImageSource source, const std::string& name, uint8_t* destination, int32_t count,
                   int32_t offset, bool reportShort) {
  if (source == ImageSource::None) {
    std::fill_n(destination, count, 0xFF);
    return ImageRead::Short;
  }
  ImageRead r = ReadImage(name, destination, count, offset);
  if (r == ImageRead::Failed) {
    std::error_code ec;
    Startup.UnreadImages.push_back(fs::absolute(name, ec));
  }
  if (r == ImageRead::Failed || (r == ImageRead::Short && reportShort)) ReportLoadFailure(name);
  return r;
}

void LoadCharset(ImageSource source) {
  std::array<uint8_t, CharsetFileSize> file;
  LoadStep(source, CharsetFile, file.data(), CharsetFileSize, 0, true);
  ExpandCharset(file);  // also after a failure: missing patterns have every pixel set
}

void LoadRegisterImage(ImageSource source) {
  std::array<uint8_t, RegisterImageSize> image;
  LoadStep(source, RegisterFile, image.data(), RegisterImageSize, 0, false);
  UnpackRegisterImage(image.data());
}

void LoadRegions(ImageSource source) {
  AllocateRegions();
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    if (m.FileName && *m.FileName)
      LoadStep(source, m.FileName, m.Host, RegionHostSize(r), m.FileOffset, m.Required);
  }
}

// An integer as the configuration reader takes it: decimal with an
// optional sign, or hexadecimal after "$" or "0x".
std::optional<int32_t> ParseConfigInteger(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  if (text.starts_with('$')) {
    base = 16;
    text.remove_prefix(1);
  } else if (text.starts_with("0x") || text.starts_with("0X")) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char ch : text) {
    int digit = std::isdigit(static_cast<unsigned char>(ch)) ? ch - '0'
                : (base == 16 && std::isxdigit(static_cast<unsigned char>(ch)))
                    ? std::tolower(static_cast<unsigned char>(ch)) - 'a' + 10
                    : -1;
    if (digit < 0) return std::nullopt;
    value = value * base + digit;
    if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return int32_t(value);
}

struct ConfigValues {
  std::optional<std::string> OscFreq;
  std::optional<std::string> DiskPath;
};

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The first occurrence of a key counts, as with the platform's INI reader.
int CollectConfigValue(void* user, const char* section, const char* key, const char* value) {
  auto* values = static_cast<ConfigValues*>(user);
  if (EqualNoCase(section, "Settings") && EqualNoCase(key, "OscFreq") && !values->OscFreq)
    values->OscFreq = value;
  if (EqualNoCase(section, "Fdd") && EqualNoCase(key, "Path") && !values->DiskPath)
    values->DiskPath = value;
  return 1;
}

struct ConfigReader {
  FILE* File;
  bool LineTooLong = false;
};

// Leading blanks go: an indented line is a key of its own, not the
// continuation of the previous value that the parser would make of it.
char* WithoutIndent(char* line) {
  size_t indent = std::strspn(line, " \t");
  std::memmove(line, line + indent, std::strlen(line + indent) + 1);
  return line;
}

// After a line that filled the parser's buffer: the rest of it, if any, is
// skipped and noted, since a value cut short would be a wrong one.
void SkipRestOfLine(ConfigReader& reader) {
  int next = std::fgetc(reader.File);
  if (next == '\r') next = std::fgetc(reader.File);  // a CR LF line end
  if (next == EOF || next == '\n') return;           // the line just fitted
  reader.LineTooLong = true;
  while (next != EOF && next != '\n') next = std::fgetc(reader.File);
}

// One line for the INI parser, whose buffer holds num - 1 characters.
char* ReadConfigLine(char* line, int num, void* stream) {
  auto& reader = *static_cast<ConfigReader*>(stream);
  if (!std::fgets(line, num, reader.File)) return nullptr;
  size_t length = std::strlen(line);
  if (length + 1 == size_t(num) && line[length - 1] != '\n') SkipRestOfLine(reader);
  return WithoutIndent(line);
}

ConfigValues ReadConfigValues() {
  ConfigValues values;
  OpenedFile opened = OpenForReading(ConfigFile);
  FILE* file = opened.Result == HostOpen::Opened ? fdopen(opened.Fd, "r") : nullptr;
  if (!file) {
    if (opened.Result == HostOpen::Opened) close(opened.Fd);
    if (opened.Result != HostOpen::Missing) ReportLoadFailure(ConfigFile);
    return values;
  }
  ConfigReader reader{file};
  ini_parse_stream(ReadConfigLine, &reader, CollectConfigValue, &values);
  bool failed = std::ferror(file) != 0 || reader.LineTooLong;
  std::fclose(file);
  if (failed) {
    ReportLoadFailure(ConfigFile);
    return {};
  }
  return values;
}

// The disk directory as a full path. An empty one is the current directory
// itself: left empty, the drive would list no files yet create them here.
std::string FullDiskPath(const std::string& path) {
  std::error_code ec;
  fs::path full = path.empty() ? fs::current_path(ec) : fs::absolute(path, ec);
  return full.lexically_normal().string();
}

void ApplyConfig(const ConfigValues& values) {
  std::optional<int32_t> freq = values.OscFreq ? ParseConfigInteger(*values.OscFreq) : std::nullopt;
  Driver.OscFreq = std::clamp(freq.value_or(DefaultOscFreq), -OscFreqLimit, OscFreqLimit);
  // Taken as it is, but the processor gets no cycles to run with.
  if (Driver.OscFreq <= 0)
    Report(ReportKind::Warning, "OscFreq " + std::to_string(Driver.OscFreq) + " in " + ConfigFile +
                                    " is not above 0: the machine will not run");
  Dos.DiskPath = FullDiskPath(values.DiskPath.value_or(DefaultDiskPath));
}

}  // namespace

fs::path ProgramDirOf(const std::string& programPath) {
  std::error_code ec;
  if (programPath.find('/') != std::string::npos) return fs::absolute(programPath, ec).parent_path();
  if (!programPath.empty())
    if (std::optional<fs::path> dir = FindOnPath(programPath)) return *dir;
  return RunningExecutableDir();
}

ImageRead ReadImage(const std::string& name, uint8_t* destination, int32_t count, int32_t offset) {
  std::fill_n(destination, count, 0xFF);
  OpenedFile file = OpenForReading(name);
  if (file.Result != HostOpen::Opened) return file.Result == HostOpen::Missing ? ImageRead::Short : ImageRead::Failed;
  int32_t got = ReadAt(file.Fd, destination, count, offset);
  bool closed = close(file.Fd) == 0;
  if (got < 0 || !closed) return ImageRead::Failed;
  return got == count ? ImageRead::Complete : ImageRead::Short;
}

bool LoadImage(const std::string& name, uint8_t* destination, int32_t count, int32_t offset) {
  return ReadImage(name, destination, count, offset) == ImageRead::Complete;
}

bool SaveImage(const std::string& name, const uint8_t* source, int32_t count, int32_t offset) {
  return ReplaceFile(Startup.ProgramDir / name, source, count, offset);
}

std::optional<std::vector<uint8_t>> ReadPicture(const char* name) {
  constexpr uint64_t MaxPictureBytes = 64 << 20;  // far above any face's bitmap
  std::string why;
  return ReadWholeFile(name, MaxPictureBytes, why);
}

void ReportLoadFailure(const std::string& name) { Report(ReportKind::Warning, "Failed to load the file " + name); }
void ReportSaveFailure(const std::string& name) { Report(ReportKind::Warning, "Failed to save the file " + name); }

void UnpackRegisterImage(const uint8_t* image) {
  std::copy_n(image, MainRegisterCount, Cpu.Reg);
  Cpu.SS = uint16_t(LoadLE(image + RegisterImageSsOffset, 2));
  Cpu.US = uint16_t(LoadLE(image + RegisterImageUsOffset, 2));
}

void PackRegisterImage(uint8_t* image) {
  std::copy_n(Cpu.Reg, MainRegisterCount, image);
  StoreLE(Cpu.SS, image + RegisterImageSsOffset, 2);
  StoreLE(Cpu.US, image + RegisterImageUsOffset, 2);
}

void ReadConfig() { ApplyConfig(ReadConfigValues()); }

void StartupCreate(const std::string& programPath, ImageSource source) {
  Startup.ProgramDir = ProgramDirOf(programPath);
  if (source == ImageSource::Files) RemoveStaleSaves(Startup.ProgramDir);  // left by a save that was cut short
  LoadCharset(source);
  LoadRegisterImage(source);
  ConnectDevices();
  LoadRegions(source);
  ApplyConfig(source == ImageSource::Files ? ReadConfigValues() : ConfigValues{});
  Driver.TicksPerSecond = SecTimerInterval / RunTimerInterval;
}

void StartupShow() {
  Keyboard = KeyboardState{};
  Driver.BreakFlag = false;
  Cpu.Halted = false;
  Driver.ResumeDelay = 0;
  Driver.StepCount = -1;
  Driver.BreakAddress = -1;
  Driver.CyclesPerTick = RunTimerInterval * Driver.OscFreq;
  MachineReset();
  FddReset();
  Cpu.F = FlagShown;
}

namespace {

bool WasUnread(const fs::path& target) {
  return std::any_of(Startup.UnreadImages.begin(), Startup.UnreadImages.end(), [&](const fs::path& unread) {
    std::error_code ec;
    return fs::equivalent(unread, target, ec);
  });
}

// The new version of an image, written beside it; nullopt when it must not
// or cannot be written.
std::optional<StagedFile> StageImage(const std::string& name, const uint8_t* source, int32_t count, int32_t offset) {
  std::optional<fs::path> target = ReplaceTarget(Startup.ProgramDir / name);
  if (!target || WasUnread(*target)) return std::nullopt;
  return StageFile(*target, source, count, offset);
}

}  // namespace

bool SaveMachineImages() {
  std::array<uint8_t, RegisterImageSize> image;
  PackRegisterImage(image.data());
  std::vector<std::string> names;  // every image to save, in table order
  std::vector<StagedFile> staged;
  std::vector<size_t> stagedName;  // the index in names of each staged file
  auto stage = [&](const std::string& name, const uint8_t* source, int32_t count, int32_t offset) {
    names.push_back(name);
    if (std::optional<StagedFile> file = StageImage(name, source, count, offset)) {
      staged.push_back(std::move(*file));
      stagedName.push_back(names.size() - 1);
    }
  };
  stage(RegisterFile, image.data(), RegisterImageSize, 0);
  for (int r = 0; r < RegionCount; ++r) {
    const MemoryRegion& m = Bus.MemoryMap[r];
    if (m.Writable && m.FileName && *m.FileName && m.Host) stage(m.FileName, m.Host, RegionHostSize(r), m.FileOffset);
  }
  // All images are complete on disk before the first takes its place, so
  // an interrupted save leaves them all old or all new but for a moment.
  CommitFiles(staged);
  std::vector<bool> saved(names.size(), false);
  for (size_t i = 0; i < staged.size(); ++i) saved[stagedName[i]] = staged[i].Placed();
  for (size_t i = 0; i < names.size(); ++i)
    if (!saved[i]) ReportSaveFailure(names[i]);
  return std::all_of(saved.begin(), saved.end(), [](bool s) { return s; });
}

bool StartupClose(ImageSaving saving) {
  Driver.BreakFlag = true;
  FddClose();
  bool saved = saving == ImageSaving::Discard || SaveMachineImages();
  FreeRegions();
  return saved;
}
