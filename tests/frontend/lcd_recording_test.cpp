/*
 * Records LCD pictures with LcdRecorder and reads the finished GIF back through giflib to compare
 * frames, delays and pixels. A recording runs from Start, which takes the first picture and its
 * tick, through calls of Sample to Stop, whose tick ends the last frame. The fixture gives each
 * test one file path and removes whatever stands there afterwards, be it a GIF or a pipe.
 */
#include "frontend/lcd_recording.h"

#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "frontend/host_files.h"
#include "frontend/machine.h"

namespace {

namespace fs = std::filesystem;

struct GifFrame {
  int Delay;  // centiseconds
  int Width, Height;
  std::vector<uint8_t> Pixels;
};

std::vector<GifFrame> ReadGif(const fs::path& file) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(file.c_str(), &error);
  EXPECT_NE(gif, nullptr);
  if (!gif) return {};
  EXPECT_EQ(DGifSlurp(gif), GIF_OK);
  std::vector<GifFrame> frames;
  for (int i = 0; i < gif->ImageCount; ++i) {
    GraphicsControlBlock control{};
    // The delay is kept in an extension block beside the image. Without such a block the call
    // fails and the zeroed control leaves the delay at 0.
    DGifSavedExtensionToGCB(gif, i, &control);
    const SavedImage& image = gif->SavedImages[i];
    int w = image.ImageDesc.Width, h = image.ImageDesc.Height;
    // The pixels are copied, since DGifCloseFile frees the saved images.
    frames.push_back({control.DelayTime, w, h, std::vector<uint8_t>(image.RasterBits, image.RasterBits + w * h)});
  }
  DGifCloseFile(gif, &error);
  return frames;
}

class LcdRecordingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnterBaseState();
    // The process number keeps test processes that run at the same time off each other's file.
    file_ = fs::temp_directory_path() / ("dravik_lcd_" + std::to_string(::getpid()) + ".gif");
  }
  void TearDown() override { fs::remove(file_); }
  fs::path file_;
};

TEST_F(LcdRecordingTest, FramesOnlyWhenTheLcdChangesWithTheirMachineDelays) {
  LcdPicture blank{}, one{}, two{};
  one[5] = LcdShadeLit;
  two[LcdPixelWidth * 31 + 191] = LcdShadeInReset;
  LcdRecorder recorder;
  ASSERT_TRUE(recorder.Start(file_, 2, blank, 100));
  recorder.Sample(blank, 105);  // unchanged: no frame
  recorder.Sample(one, 130);
  recorder.Sample(one, 135);
  recorder.Sample(two, 400);
  ASSERT_TRUE(recorder.Stop(402));
  EXPECT_FALSE(recorder.Recording());
  std::vector<GifFrame> frames = ReadGif(file_);
  ASSERT_EQ(frames.size(), 3u);
  // A frame lasts until the next change or Stop: 130 - 100 = 30, 400 - 130 = 270 and 402 - 400 =
  // 2. The repeated picture at 135 neither adds a frame nor splits the delay.
  EXPECT_EQ(frames[0].Delay, 30);  // ticks of 10 ms are centiseconds
  EXPECT_EQ(frames[1].Delay, 270);
  EXPECT_EQ(frames[2].Delay, 2);
  EXPECT_EQ(frames[0].Width, 384);
  EXPECT_EQ(frames[0].Height, 64);
  // Each LCD pixel a 2 x 2 square.
  for (int i : {10, 11, 384 + 10, 384 + 11}) EXPECT_EQ(frames[1].Pixels[i], LcdShadeLit) << i;
  EXPECT_EQ(frames[1].Pixels[12], LcdShadeUnlit);
  EXPECT_EQ(frames[2].Pixels[64 * 384 - 1], LcdShadeInReset);
}

TEST_F(LcdRecordingTest, ALcdThatNeverChangesIsOneFrameShownAtLeastACentisecond) {
  LcdPicture blank{};
  LcdRecorder recorder;
  ASSERT_TRUE(recorder.Start(file_, 1, blank, 7));
  ASSERT_TRUE(recorder.Stop(7));
  std::vector<GifFrame> frames = ReadGif(file_);
  ASSERT_EQ(frames.size(), 1u);
  // Start and Stop share tick 7, so the time shown would be 0 and is raised to 1.
  EXPECT_EQ(frames[0].Delay, 1);
  EXPECT_EQ(frames[0].Width, 192);
  // Readable by others as the machine's other files are (umask 022 here).
  ::umask(022);
  ASSERT_TRUE(recorder.Start(file_, 1, blank, 0));
  ASSERT_TRUE(recorder.Stop(1));
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST_F(LcdRecordingTest, AFileThatCannotBeCreatedIsAnErrorAndNoRecording) {
  LcdRecorder recorder;
  EXPECT_FALSE(recorder.Start(fs::temp_directory_path() / "no_such_dir_dravik" / "x.gif", 2, LcdPicture{}, 0));
  EXPECT_FALSE(recorder.Recording());
  EXPECT_FALSE(recorder.Error().empty());
}

TEST_F(LcdRecordingTest, APipeInPlaceOfTheFileIsAnErrorAndNeverWaitedOn) {
  ASSERT_EQ(mkfifo(file_.c_str(), 0600), 0);
  LcdRecorder recorder;
  // Opening a pipe for writing normally blocks until a reader comes. The guard's alarm would break
  // such a wait, and Fired would then tell it from a refusal made at once.
  host_files::TimeoutGuard guard;
  EXPECT_FALSE(recorder.Start(file_, 2, LcdPicture{}, 0));
  EXPECT_FALSE(guard.Fired());
  EXPECT_FALSE(recorder.Recording());
  EXPECT_TRUE(fs::is_fifo(file_));
}

}  // namespace
