#include "frontend/lcd_recording.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "frontend/driver.h"
#include "peripherals/host_file.h"

namespace {

// Colour map entries in LcdShade order; GIF maps hold a power of two.
constexpr GifColorType Grey(LcdShade shade) { return {LcdShadeGrey[shade], LcdShadeGrey[shade], LcdShadeGrey[shade]}; }
constexpr GifColorType ShadeColours[4] = {Grey(LcdShadeUnlit), Grey(LcdShadeLit), Grey(LcdShadeInReset), {0, 0, 0}};
constexpr int CentisecondsPerTick = RunTimerInterval / 10;
constexpr int64_t LongestDelay = 0xFFFF;  // centiseconds a GIF frame can be shown

}  // namespace

LcdRecorder::~LcdRecorder() {
  if (Recording()) Stop(shownSince_);
}

void LcdRecorder::Fail(const char* what, int code) {
  if (failed_) return;
  failed_ = true;
  error_ = std::string(what) + ": " + GifErrorString(code);
}

bool LcdRecorder::Start(const std::filesystem::path& file, int scale, const LcdPicture& picture, int64_t tick) {
  if (Recording()) Stop(tick);
  failed_ = false;
  error_.clear();
  frames_ = 0;
  scale_ = std::max(1, scale);
  // Created as other files are, under the user's umask, and only ever as
  // a regular file: the recording is written as it goes, so never into a
  // pipe or device, which could stop the machine's run.
  int code = E_GIF_ERR_OPEN_FAILED;
  std::optional<std::filesystem::path> target = ReplaceTarget(file);
  int fd = target ? ::open(target->c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666) : -1;
  gif_ = fd < 0 ? nullptr : EGifOpenFileHandle(fd, &code);
  if (!gif_) {
    if (fd >= 0) ::close(fd);
    Fail("cannot create the file", code);
    return false;
  }
  EGifSetGifVersion(gif_, true);
  ColorMapObject* map = GifMakeMapObject(4, ShadeColours);
  if (EGifPutScreenDesc(gif_, LcdPixelWidth * scale_, LcdPixelHeight * scale_, 2, 0, map) == GIF_ERROR)
    Fail("cannot write the file", gif_->Error);
  GifFreeMapObject(map);
  // Played in a loop, as the NETSCAPE2.0 application block asks.
  static const GifByteType Netscape[] = "NETSCAPE2.0";
  static const GifByteType Loop[] = {1, 0, 0};
  if (EGifPutExtensionLeader(gif_, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      EGifPutExtensionBlock(gif_, 11, Netscape) == GIF_ERROR || EGifPutExtensionBlock(gif_, 3, Loop) == GIF_ERROR ||
      EGifPutExtensionTrailer(gif_) == GIF_ERROR)
    Fail("cannot write the file", gif_->Error);
  shown_ = picture;
  shownSince_ = tick;
  return !failed_;
}

void LcdRecorder::Sample(const LcdPicture& picture, int64_t tick) {
  if (!Recording() || picture == shown_) return;
  WriteFrame(tick);
  shown_ = picture;
  shownSince_ = tick;
}

// The waiting frame, shown from its tick until untilTick (at least 1 cs).
void LcdRecorder::WriteFrame(int64_t untilTick) {
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false,
                               int(std::clamp<int64_t>((untilTick - shownSince_) * CentisecondsPerTick, 1, LongestDelay)),
                               NO_TRANSPARENT_COLOR};
  GifByteType extension[4];
  size_t length = EGifGCBToExtension(&control, extension);
  const int width = LcdPixelWidth * scale_;
  std::vector<GifPixelType> line(width);
  bool ok = EGifPutExtension(gif_, GRAPHICS_EXT_FUNC_CODE, int(length), extension) != GIF_ERROR &&
            EGifPutImageDesc(gif_, 0, 0, width, LcdPixelHeight * scale_, false, nullptr) != GIF_ERROR;
  for (int y = 0; ok && y < LcdPixelHeight * scale_; ++y) {
    for (int x = 0; x < width; ++x) line[x] = shown_[(y / scale_) * LcdPixelWidth + x / scale_];
    ok = EGifPutLine(gif_, line.data(), width) != GIF_ERROR;
  }
  if (!ok) Fail("cannot write the file", gif_->Error);
  ++frames_;
}

bool LcdRecorder::Stop(int64_t tick) {
  if (!Recording()) return !failed_;
  WriteFrame(tick);
  int code = 0;
  if (EGifCloseFile(gif_, &code) == GIF_ERROR) Fail("cannot finish the file", code);
  gif_ = nullptr;
  return !failed_;
}
