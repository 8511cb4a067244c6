// The LCD's recording into an animated GIF: a frame only when the picture
// changes, each shown for the machine time it stayed on the LCD.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>

#include "peripherals/lcd_picture.h"

struct GifFileType;

class LcdRecorder {
 public:
  LcdRecorder() = default;
  LcdRecorder(const LcdRecorder&) = delete;
  LcdRecorder& operator=(const LcdRecorder&) = delete;
  ~LcdRecorder();

  // Starts a recording into file with each LCD pixel a scale x scale square;
  // the first frame is picture, shown from tick on. False, with Error() set,
  // when the file cannot be written.
  bool Start(const std::filesystem::path& file, int scale, const LcdPicture& picture, int64_t tick);
  // The LCD as seen at tick: a new frame when it changed.
  void Sample(const LcdPicture& picture, int64_t tick);
  // Writes the last frame, shown until tick, and closes the file. False,
  // with Error() set, when writing failed at any point.
  bool Stop(int64_t tick);

  bool Recording() const { return gif_ != nullptr; }
  int Frames() const { return frames_; }
  const std::string& Error() const { return error_; }

 private:
  void WriteFrame(int64_t untilTick);
  void Fail(const char* what, int code);

  GifFileType* gif_ = nullptr;
  int scale_ = 1;
  LcdPicture shown_{};  // the frame waiting for its delay
  int64_t shownSince_ = 0;
  int frames_ = 0;
  bool failed_ = false;
  std::string error_;
};
