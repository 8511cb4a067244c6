// Start-up and shut-down of the machine: the image files, the register
// image, the configuration file, and the steps of the main window's
// creation, showing and closing that touch neither pictures nor windows.
//
// Images are read by bare name from the current directory and written
// into the program's directory.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

inline constexpr int RegisterImageSize = 36;  // $00..$31, SS, US (little-endian)
inline constexpr int RegisterImageSsOffset = 32;
inline constexpr int RegisterImageUsOffset = 34;

inline constexpr const char* CharsetFile = "charset.bin";
inline constexpr const char* RegisterFile = "register.bin";
inline constexpr const char* ConfigFile = "dravik.ini";
inline constexpr const char* DefaultDiskPath = "disk0";
// The pictures of the face, in the order the main window loads them.
inline constexpr const char* KeysPicture = "keys.bmp";
inline constexpr const char* FacePicture = "face.bmp";

struct StartupState {
  std::filesystem::path ProgramDir;  // where the images are written
  // Existing images that could not be read: never written over, so that
  // what they hold is not replaced by the 0xFF the machine started with.
  std::vector<std::filesystem::path> UnreadImages;
};

extern StartupState Startup;

// The directory of the path the program was started by, made absolute
// without resolving symbolic links: a link to the executable placed in a
// machine's directory makes that directory the program's. A bare name is
// looked up along PATH as the shell did.
std::filesystem::path ProgramDirOf(const std::string& programPath);

// How reading an image went: Short covers a missing file and one with fewer
// bytes than asked for; Failed is a file-system error on an existing file.
enum class ImageRead { Complete, Short, Failed };

// Fills count bytes of the destination with 0xFF, then reads up to count
// bytes of the file from offset into it.
ImageRead ReadImage(const std::string& name, uint8_t* destination, int32_t count, int32_t offset);
// True exactly when all count bytes were read.
bool LoadImage(const std::string& name, uint8_t* destination, int32_t count, int32_t offset);
// ReplaceFile of ProgramDir/name: a link there is followed, or replaced
// when scripts/machine-dir.sh made it; anything else than a regular file
// is not written (see host_file.h).
bool SaveImage(const std::string& name, const uint8_t* source, int32_t count, int32_t offset);

// The bytes of a picture of the face (KeysPicture, FacePicture) in the
// current directory; nullopt when it is missing, is no regular file or
// cannot be read. A pipe or device in its place is never waited on.
std::optional<std::vector<uint8_t>> ReadPicture(const char* name);

void ReportLoadFailure(const std::string& name);  // "Failed to load the file " + name
void ReportSaveFailure(const std::string& name);  // "Failed to save the file " + name

// The register image: main registers, then SS and US.
void UnpackRegisterImage(const uint8_t* image);
void PackRegisterImage(uint8_t* image);

// Reads "dravik.ini" into OscFreq and DiskPath; missing entries and values
// that are not integers give the defaults. A file that cannot be read, or
// has a line too long to read whole, is reported and gives the defaults.
void ReadConfig();

// Whether the machine is built from the image files or as if none existed.
enum class ImageSource { Files, None };

// The main window's creation without its pictures: ProgramDir, character
// set, register image, memory regions in table order, configuration,
// TicksPerSecond. Failed loads are reported.
void StartupCreate(const std::string& programPath, ImageSource source = ImageSource::Files);
// The main window's showing without its pictures and timers: key codes,
// driver flags, CyclesPerTick, machine reset, floppy drive reset, F.
void StartupShow();
// Saves the register image and the writable regions, reporting failures;
// the remaining files are saved even after one failed. All are written
// beside their files first and then renamed in place together. An image
// that could not be read at start-up is left as it is and reported as not
// saved. True when every image was saved.
bool SaveMachineImages();

enum class ImageSaving { Save, Discard };
// The main window's closing without its pictures and timers: BreakFlag,
// floppy drive files closed, images saved, memory freed. False when an
// image was to be saved and was not.
bool StartupClose(ImageSaving saving = ImageSaving::Save);
