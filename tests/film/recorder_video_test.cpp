// The recorder's video films read back with ffprobe and ffmpeg: the lossless
// film against the recorder's own pictures of the same run, the shared films
// against the exact pictures of the same moments within a PSNR bound.
#include <gtest/gtest.h>

#include <signal.h>
#include <algorithm>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/common/enlargement.h"
#include "show/scenes.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "tests/support/video.h"
#include "tools/recorder.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t secondNs = 1'000'000'000;

// The last frame n (from 1) at n / fps s that is not after timeNs.
long FrameAtOrBefore(std::int64_t timeNs, int fps) {
  return static_cast<long>(timeNs * fps / secondNs);
}

// The film's picture of a scene's PNG, built here from the rule: both modes
// at 640 x 480, a 320 x 200 pixel 2 wide and 2 or 3 tall, nearest neighbour;
// 8-bit red, green and blue.
std::string FilmRgbOf(const IndexedImage& picture) {
  std::string rgb;
  for (int y = 0; y < 480; ++y) {
    for (int x = 0; x < 640; ++x) {
      const int sourceX = x * picture.width / 640, sourceY = y * picture.height / 480;
      const Rgb6 colour = picture.palette[picture.pixels[sourceY * picture.width + sourceX]];
      rgb += static_cast<char>(To8Bit(colour.red));
      rgb += static_cast<char>(To8Bit(colour.green));
      rgb += static_cast<char>(To8Bit(colour.blue));
    }
  }
  return rgb;
}

class VideoFilmTest : public testing::ScratchTest {
 protected:
  // The pictures' difference on a mismatch, beside the test's output.
  void ExpectSameRgb(const std::string& actual, const std::string& expected, int width, int height,
                     const std::string& name) {
    if (actual == expected) return;
    std::string difference(actual.size(), '\0');
    std::size_t differing = 0;
    for (std::size_t i = 0; i < actual.size() && i < expected.size(); ++i) {
      if (actual[i] != expected[i]) {
        difference[i] = '\xff';
        ++differing;
      }
    }
    const fs::path folder = fs::current_path() / "test-pictures";
    testing::WritePpm(folder / (name + "-actual.ppm"), width, height, actual);
    testing::WritePpm(folder / (name + "-expected.ppm"), width, height, expected);
    testing::WritePpm(folder / (name + "-difference.ppm"), width, height, difference);
    ADD_FAILURE() << name << ": " << differing << " bytes differ; pictures in " << folder;
  }
};

// For two times of day (two lengths of the bouncing line) and two frame
// rates, the lossless film's frame before each new screen is the scene's
// picture, and the film is as long as the show and its three holds.
TEST_F(VideoFilmTest, LosslessFilmEndsEverySceneWithItsPicture) {
  const struct {
    LocalTime time;
    int fps;
  } cases[] = {{{12, 0, 0, 0}, 60}, {{23, 59, 59, 99}, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.time.hour) + "h at " + std::to_string(c.fps) + " fps");
    const fs::path film = Scratch() / "show.mkv";
    RecordOptions options{c.time, Scratch() / "out", {}, {}, {}, film, c.fps};
    fs::create_directories(options.outDir);
    std::vector<SceneTime> times;
    ASSERT_EQ(RecordShow(options, times), 0);
    ASSERT_EQ(times.size(), scenes.size());

    const testing::VideoInfo info = testing::ProbeVideo(film);
    EXPECT_EQ(info.codec, "ffv1");
    EXPECT_EQ(info.width, 640);
    EXPECT_EQ(info.height, 480);
    EXPECT_EQ(info.frameRate, std::to_string(c.fps) + "/1");
    // The title, the credits and the closing line, over in a moment here,
    // are held 2 s each.
    const std::int64_t endNs = times.back().startNs + times.back().lengthNs;
    const double filmSeconds = static_cast<double>(endNs) / secondNs + 3 * 2;
    EXPECT_NEAR(static_cast<double>(info.frames), filmSeconds * c.fps, 1);

    // Each scene's last frame: the frames counted from the Enter, and 2 s of
    // frames for each held scene up to it.
    std::vector<long> lastFrames;
    long held = 0;
    for (const SceneTime& scene : times) {
      if (scene.lengthNs * c.fps < secondNs) held += 2 * c.fps;
      lastFrames.push_back(FrameAtOrBefore(scene.startNs + scene.lengthNs, c.fps) + held - 1);
    }
    const std::vector<std::string> frames =
        testing::DecodeFrames(film, "rgb24", 640 * 480 * 3, lastFrames);
    for (std::size_t i = 0; i < times.size(); ++i) {
      const std::string name(scenes[i].name);
      const IndexedImage picture = testing::ReadPng((options.outDir / (name + ".png")).string());
      ExpectSameRgb(frames[i], FilmRgbOf(picture), 640, 480,
                    "film-" + std::to_string(c.fps) + "-" + name);
    }
  }
}

// A mode's picture back from its lossless film picture: each mode pixel is
// the film's pixel at the top left of its block.
std::vector<std::uint8_t> ModePictureOf(const std::string& filmRgb, ScreenMode mode,
                                        const Colours& colours) {
  const ModeGeometry geometry = GeometryOf(mode);
  std::vector<std::uint8_t> pixels;
  for (int y = 0; y < geometry.height; ++y) {
    const int filmY = (y * 480 + geometry.height - 1) / geometry.height;
    for (int x = 0; x < geometry.width; ++x) {
      const std::size_t at = (static_cast<std::size_t>(filmY) * 640 + x * 640 / geometry.width) * 3;
      const std::uint32_t colour = 0xFF000000u |
                                   std::uint32_t{static_cast<std::uint8_t>(filmRgb[at])} << 16 |
                                   std::uint32_t{static_cast<std::uint8_t>(filmRgb[at + 1])} << 8 |
                                   static_cast<std::uint8_t>(filmRgb[at + 2]);
      std::size_t index = 0;
      while (index < colours.size() && colours[index] != colour) ++index;
      pixels.push_back(static_cast<std::uint8_t>(index));
    }
  }
  return pixels;
}

// Luma as the films say they carry it: BT.709, limited range.
double LumaOf(std::uint32_t xrgb) {
  const double red = (xrgb >> 16) & 0xFF, green = (xrgb >> 8) & 0xFF, blue = xrgb & 0xFF;
  return 16 + 219 * (0.2126 * red + 0.7152 * green + 0.0722 * blue) / 255;
}

double LumaPsnr(const std::string& yuv, const std::vector<std::uint32_t>& expected) {
  double squares = 0;
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const double difference = static_cast<std::uint8_t>(yuv[i]) - LumaOf(expected[i]);
    squares += difference * difference;
  }
  const double mse = squares / static_cast<double>(expected.size());
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// The films people share: the codec, size and frame rate asked for, as long
// as the lossless film of the same scene, and every frame within 45 dB of
// the exact picture of its moment, the lossless film's enlarged as the
// window enlarges it.
TEST_F(VideoFilmTest, SharedFilmsAreTheExactPictureWithinTheirLoss) {
  const struct {
    const char* scene;
    const char* name;
    int fps, scale;
    const char* codec;
  } cases[] = {
      {"03-grey-fade-in", "fade.mp4", 10, 2, "h264"},
      {"11-pillar-generator", "pillars.webm", 5, 1, "vp9"},
      {"09-circles-of-phear", "phear.mp4", 4, 3, "h264"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path film = Scratch() / c.name, lossless = Scratch() / "lossless.mkv";
    const std::string fps = std::to_string(c.fps);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--film", film.string(), "--film-scale",
                                   std::to_string(c.scale)},
          std::vector<std::string>{"--film", lossless.string()}}) {
      std::vector<std::string> command = {"--time", "12:00:00.00", "--scene",
                                          c.scene,  "--fps",       fps};
      command.insert(command.end(), arguments.begin(), arguments.end());
      const testing::ProgramRun run = testing::RunRecorder(command);
      ASSERT_EQ(run.exitStatus, 0) << run.err;
      EXPECT_EQ(run.err, "");
    }
    const testing::VideoInfo info = testing::ProbeVideo(film),
                             exact = testing::ProbeVideo(lossless);
    EXPECT_EQ(info.codec, c.codec);
    EXPECT_EQ(info.pixelFormat, "yuv420p");
    EXPECT_EQ(info.width, 640 * c.scale);
    EXPECT_EQ(info.height, 480 * c.scale);
    EXPECT_EQ(info.frameRate, fps + "/1");
    EXPECT_EQ(info.frames, exact.frames);
    EXPECT_NEAR(info.durationSeconds, exact.durationSeconds, 1.0 / c.fps);

    const int width = 640 * c.scale, height = 480 * c.scale;
    const std::vector<std::string> shared = testing::DecodeFrames(
        film, "yuv420p", static_cast<std::size_t>(width) * height * 3 / 2, {});
    const std::vector<std::string> pictures =
        testing::DecodeFrames(lossless, "rgb24", 640 * 480 * 3, {});
    ASSERT_EQ(shared.size(), pictures.size());
    const ScreenMode mode = scenes[*SceneIndex(c.scene)].mode;
    const ModeGeometry geometry = GeometryOf(mode);
    const Colours colours = XrgbColoursOf(mode);
    Enlargement enlargement(geometry.width, geometry.height, width, height, colours);
    double least = 99;
    for (std::size_t i = 0; i < pictures.size(); ++i) {
      std::vector<std::uint32_t> expected(static_cast<std::size_t>(width) * height);
      const std::vector<std::uint8_t> modePicture = ModePictureOf(pictures[i], mode, colours);
      enlargement.DrawWhole(modePicture.data(), reinterpret_cast<std::uint8_t*>(expected.data()),
                            width * 4);
      const double psnr = LumaPsnr(shared[i], expected);
      least = std::min(least, psnr);
      EXPECT_GE(psnr, 45) << "frame " << i;
    }
    std::printf("%s: %ld frames, least luma PSNR %.2f dB\n", c.name, exact.frames, least);
  }
}

// Every output of one run: the pictures, the GIF and the video, each of card
// 1 as the PNG shows it.
TEST_F(VideoFilmTest, OneRunMakesThePicturesTheGifAndTheVideo) {
  const fs::path out = Scratch() / "out", gif = Scratch() / "card.gif",
                 film = Scratch() / "films" / "card.mkv";
  const testing::ProgramRun run =
      testing::RunRecorder({"--time", "12:00:00.00", "--scene", "02-card1", "--fps", "5", "--out",
                            out.string(), "--gif", gif.string(), "--film", film.string()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const IndexedImage card = testing::ReadPng((out / "02-card1.png").string());
  EXPECT_EQ(testing::ReadFile(gif).substr(0, 6), "GIF89a");
  // 3.001 s at 5 frames a second, and the hold.
  const testing::VideoInfo info = testing::ProbeVideo(film);
  EXPECT_EQ(info.frames, 15 + 10);
  const std::vector<std::string> frames =
      testing::DecodeFrames(film, "rgb24", 640 * 480 * 3, {0, 24});
  ExpectSameRgb(frames[0], FilmRgbOf(card), 640, 480, "one-run-first");
  ExpectSameRgb(frames[1], FilmRgbOf(card), 640, 480, "one-run-last");
}

// What the scratch folder holds, but the user's file.
std::vector<std::string> LeftIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.path().filename() != "precious") names.push_back(entry.path().filename().string());
  }
  return names;
}

// A signal in the middle of a film, and a film past the size limit (as a
// full disk): nothing is left but what was there, with one line and status
// 2 or the signal's.
TEST_F(VideoFilmTest, AFilmCutShortLeavesNothing) {
  std::ofstream(Scratch() / "precious") << "the user's own file";
  for (const char* name : {"cut.mp4", "cut.webm", "cut.mkv"}) {
    SCOPED_TRACE(name);
    for (const int signal : {SIGINT, SIGTERM}) {
      SCOPED_TRACE(strsignal(signal));
      testing::StartedProgram recorder =
          testing::StartRecorder({"--time", "12:00:00.00", "--film", (Scratch() / name).string()});
      // Under way once its temporary file is there, and has frames in it.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
      while (std::chrono::steady_clock::now() < deadline) {
        const std::vector<std::string> left = LeftIn(Scratch());
        if (!left.empty() && fs::file_size(Scratch() / left.front()) > 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      kill(recorder.pid, signal);
      const testing::ProgramRun run = testing::FinishProgram(recorder);
      EXPECT_EQ(run.signal, signal) << run.exitStatus << ": " << run.err;
      EXPECT_EQ(LeftIn(Scratch()), std::vector<std::string>{});
    }
    const testing::ProgramRun limited = testing::RunProgram(
        "/bin/sh", {"-c", "ulimit -f 200 && exec \"$0\" \"$@\"", NIMBREL_RECORD_PROGRAM, "--time",
                    "12:00:00.00", "--film", (Scratch() / name).string()});
    EXPECT_EQ(limited.exitStatus, 2);
    EXPECT_NE(limited.err.find("File too large"), std::string::npos) << limited.err;
    EXPECT_EQ(std::count(limited.err.begin(), limited.err.end(), '\n'), 1) << limited.err;
    EXPECT_EQ(LeftIn(Scratch()), std::vector<std::string>{});
  }
  EXPECT_EQ(testing::ReadFile(Scratch() / "precious"), "the user's own file");
}

}  // namespace
}  // namespace nimbrel
