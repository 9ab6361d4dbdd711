// The window's presenter, drawing into windows of SDL's offscreen driver,
// whose surfaces are read back: at a whole-number scale every pixel is an
// exact block of its framebuffer pixel's colour, and a presenter that draws
// only what changed, frame after frame through an effect, shows at every
// frame what a full redraw of the same framebuffer shows. Each is drawn
// every way: into the window's surface; through a renderer (SDL's software
// one here, which draws into that surface, as a GL renderer would); and into
// two buffers in turn, shown as a compositor shows them, which takes from
// each buffer only the rectangles said to be damaged.
#include "host/sdl/presenter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "effects/effects.h"
#include "host/headless/headless.h"
#include "services/palette.h"
#include "services/services.h"
#include "show/show.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

struct Window {
  Window(int width, int height) {
    window = SDL_CreateWindow("presenter test", 0, 0, width, height, SDL_WINDOW_HIDDEN);
  }
  ~Window() {
    if (window) SDL_DestroyWindow(window);
  }
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  SDL_Window* window;
};

// The window's pixels as 0xRRGGBB.
std::vector<std::uint32_t> ReadBack(SDL_Window* window) {
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  std::vector<std::uint32_t> rgb;
  if (!surface || surface->format->BytesPerPixel != 4) return rgb;
  const SDL_PixelFormat& format = *surface->format;
  rgb.resize(static_cast<std::size_t>(surface->w * surface->h));
  for (int y = 0; y < surface->h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch);
    std::uint32_t* out = &rgb[static_cast<std::size_t>(y * surface->w)];
    for (int x = 0; x < surface->w; ++x) {
      const std::uint32_t pixel = row[x];
      out[x] = ((pixel & format.Rmask) >> format.Rshift) << 16 |
               ((pixel & format.Gmask) >> format.Gshift) << 8 |
               ((pixel & format.Bmask) >> format.Bshift);
    }
  }
  return rgb;
}

void WritePpm(const fs::path& path, int width, int height, const std::vector<std::uint32_t>& rgb) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (const std::uint32_t pixel : rgb) {
    const char bytes[3] = {static_cast<char>(pixel >> 16), static_cast<char>(pixel >> 8),
                           static_cast<char>(pixel)};
    out.write(bytes, 3);
  }
}

// Exact comparison; on a mismatch the actual, expected and difference images
// go to test-pictures/ as PPM files.
::testing::AssertionResult SameWindowPicture(const std::vector<std::uint32_t>& actual,
                                             const std::vector<std::uint32_t>& expected, int width,
                                             int height, const std::string& name) {
  if (actual == expected) return ::testing::AssertionSuccess();
  std::vector<std::uint32_t> difference(expected.size(), 0);
  int differences = 0;
  std::string first;
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    if (actual[i] == expected[i]) continue;
    difference[i] = 0xFFFFFF;
    if (differences++ == 0) {
      first = " first at (" + std::to_string(i % static_cast<std::size_t>(width)) + ", " +
              std::to_string(i / static_cast<std::size_t>(width)) + ")";
    }
  }
  const fs::path folder = "test-pictures";
  fs::create_directories(folder);
  WritePpm(folder / (name + "-actual.ppm"), width, height, actual);
  WritePpm(folder / (name + "-expected.ppm"), width, height, expected);
  WritePpm(folder / (name + "-difference.ppm"), width, height, difference);
  return ::testing::AssertionFailure() << name << ": " << differences << " pixels differ" << first
                                       << " (images in " << fs::absolute(folder).string() << ")";
}

// Two buffers of the window in memory, shown as a compositor shows them:
// its screen takes from each buffer shown only the damaged rectangles, and
// it holds the buffer shown last until the next is. A buffer made anew holds
// garbage. While `busy`, no buffer can be taken.
class MemoryBuffers final : public FrameBuffers {
 public:
  static constexpr std::uint32_t garbage = 0xFF5A17C3u;

  bool Ready() const override { return !busy; }

  std::optional<Buffer> Take(int width, int height) override {
    if (busy) return std::nullopt;
    if (width != width_ || height != height_) {
      width_ = width;
      height_ = height;
      for (auto& buffer : buffers_) {
        buffer.assign(static_cast<std::size_t>(width * height), garbage);
      }
      screen_.assign(static_cast<std::size_t>(width * height), garbage);
      fresh_ = {true, true};
      held_ = 1;
    }
    taken_ = 1 - held_;
    const bool fresh = std::exchange(fresh_[static_cast<std::size_t>(taken_)], false);
    return Buffer{
        reinterpret_cast<std::uint8_t*>(buffers_[static_cast<std::size_t>(taken_)].data()),
        width_ * 4, taken_, fresh};
  }

  bool Show(const std::vector<PixelRect>& damage) override {
    const auto& buffer = buffers_[static_cast<std::size_t>(taken_)];
    for (const PixelRect& rect : damage) {
      for (int y = rect.y; y < rect.y + rect.h; ++y) {
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
          const auto at = static_cast<std::size_t>(y * width_ + x);
          screen_[at] = buffer[at];
        }
      }
    }
    held_ = taken_;
    return true;
  }

  // What the compositor shows, as 0xRRGGBB.
  std::vector<std::uint32_t> Screen() const {
    std::vector<std::uint32_t> rgb(screen_);
    for (std::uint32_t& pixel : rgb) pixel &= 0xFFFFFFu;
    return rgb;
  }

  bool busy = false;

 private:
  int width_ = 0, height_ = 0;
  std::array<std::vector<std::uint32_t>, 2> buffers_;
  std::vector<std::uint32_t> screen_;
  std::array<bool, 2> fresh_{};
  int held_ = 1, taken_ = 0;
};

enum class Way { surface, renderer, buffers };
constexpr Way ways[] = {Way::surface, Way::renderer, Way::buffers};

const char* WayName(Way way) {
  switch (way) {
    case Way::surface:
      return "surface";
    case Way::renderer:
      return "renderer";
    case Way::buffers:
      return "buffers";
  }
  return "";
}

// A presenter drawing one of the ways into a window, and what it shows.
struct DrawnPresenter {
  DrawnPresenter(SDL_Window* window, Way way) : window(window) {
    switch (way) {
      case Way::surface:
        presenter = std::make_unique<Presenter>(window);
        break;
      case Way::renderer:
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer) presenter = std::make_unique<Presenter>(window, renderer);
        break;
      case Way::buffers: {
        auto owned = std::make_unique<MemoryBuffers>();
        buffers = owned.get();
        presenter = std::make_unique<Presenter>(window, std::move(owned));
        break;
      }
    }
  }
  ~DrawnPresenter() {
    presenter.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
  }
  DrawnPresenter(const DrawnPresenter&) = delete;
  DrawnPresenter& operator=(const DrawnPresenter&) = delete;

  std::vector<std::uint32_t> Shown() const {
    return buffers ? buffers->Screen() : ReadBack(window);
  }

  SDL_Window* window;
  SDL_Renderer* renderer = nullptr;
  MemoryBuffers* buffers = nullptr;
  std::unique_ptr<Presenter> presenter;
};

std::uint32_t ColourOf(ScreenMode mode, std::uint8_t index) {
  const Rgb6& entry = PaletteOf(mode)[index];
  return std::uint32_t{To8Bit(entry.red)} << 16 | std::uint32_t{To8Bit(entry.green)} << 8 |
         To8Bit(entry.blue);
}

class PresenterTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // as the window program has it
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
  }
  static void TearDownTestSuite() { SDL_Quit(); }

  void SetUp() override {
    ResetToProgramStart();
    SetHost(host_);
  }

  HeadlessHost host_;
};

TEST_F(PresenterTest, AtAWholeNumberScaleEveryPixelIsAnExactBlock) {
  const struct {
    std::int16_t mode;
    int windowWidth, windowHeight;
    PictureRect picture;
  } cases[] = {
      {12, 1280, 960, {0, 0, 1280, 960}},     // 2 x 2
      {12, 1920, 1440, {0, 0, 1920, 1440}},   // 3 x 3
      {12, 1600, 960, {160, 0, 1280, 960}},   // pillarbox
      {12, 640, 700, {0, 110, 640, 480}},     // letterbox, 1 x 1
      {13, 1600, 1200, {0, 0, 1600, 1200}},   // 5 x 6
      {13, 1600, 1300, {0, 50, 1600, 1200}},  // letterbox
  };
  for (const auto& c : cases) {
    for (const Way way : ways) {
      const std::string name = "whole-" + std::to_string(c.mode) + "h-" +
                               std::to_string(c.windowWidth) + "x" +
                               std::to_string(c.windowHeight) + "-" + WayName(way);
      SCOPED_TRACE(name);
      SetScreenMode(c.mode);
      const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(c.mode));
      for (int y = 0; y < geometry.height; ++y) {
        for (int x = 0; x < geometry.width; ++x)
          StoreAndMarkPixel(x, y, static_cast<std::int16_t>(x ^ y));
      }
      Window window(c.windowWidth, c.windowHeight);
      ASSERT_NE(window.window, nullptr) << SDL_GetError();
      DrawnPresenter drawn(window.window, way);
      ASSERT_NE(drawn.presenter, nullptr) << SDL_GetError();
      Presenter& presenter = *drawn.presenter;
      ASSERT_TRUE(presenter.PresentIfChanged());

      const int scaleX = c.picture.width / geometry.width;
      const int scaleY = c.picture.height / geometry.height;
      std::vector<std::uint32_t> expected(static_cast<std::size_t>(c.windowWidth * c.windowHeight));
      for (int y = 0; y < c.picture.height; ++y) {
        for (int x = 0; x < c.picture.width; ++x) {
          expected[static_cast<std::size_t>((c.picture.y + y) * c.windowWidth + c.picture.x + x)] =
              ColourOf(static_cast<ScreenMode>(c.mode), PixelAt(x / scaleX, y / scaleY));
        }
      }
      EXPECT_TRUE(SameWindowPicture(drawn.Shown(), expected, c.windowWidth, c.windowHeight, name));
      EXPECT_FALSE(presenter.PresentIfChanged()) << "nothing changed since";
    }
  }
}

TEST_F(PresenterTest, TheStartupTextModeIsBlack) {
  for (const Way way : ways) {
    SCOPED_TRACE(WayName(way));
    Window window(640, 480);
    ASSERT_NE(window.window, nullptr) << SDL_GetError();
    DrawnPresenter drawn(window.window, way);
    ASSERT_NE(drawn.presenter, nullptr) << SDL_GetError();
    ASSERT_TRUE(drawn.presenter->PresentIfChanged());
    EXPECT_EQ(drawn.Shown(), std::vector<std::uint32_t>(640 * 480, 0));
  }
}

// Partial changes: after every `everyReports` reports of the period clock the
// presenter under test draws what changed, and its picture must equal that of
// a presenter that redraws the whole window from the same framebuffer.
struct PartialCase {
  const char* name;
  std::function<void()> run;
  int windowWidth, windowHeight;
  int everyReports;
};

TEST_F(PresenterTest, EachFrameOfPartialChangesIsTheFullRedrawOfTheSameFramebuffer) {
  const PartialCase cases[] = {
      // Speckle all over; 4 x 4.8: blended rows between the blocks.
      {"grey-fade-in-1280x960", [] { SetScreenMode(13), GreyFadeIn(); }, 1280, 960, 40},
      // A dot at a time; 2 x 3, letterbox.
      {"bouncing-line-800x1000", [] { SetScreenMode(13), BouncingLine(); }, 800, 1000, 20},
      // Circles; pillarbox, 2.9 x 3.5: blended rows and columns.
      {"circle-fill-1600x700", [] { SetScreenMode(13), CircleFill(); }, 1600, 700, 60},
      // Text screens in mode 12h, a card after the title.
      // Text in mode 12h, scrolling; 1.5625 x 1.5625.
      {"text-1000x750",
       [] {
         SetScreenMode(12);
         for (int line = 0; line < 200; ++line) {
           PrintLine("Line " + std::to_string(line) + std::string(line % 70, '#'));
         }
       },
       1000, 750, 1},
  };
  constexpr int framesPerCase = 120;
  for (const PartialCase& c : cases) {
    for (const Way way : ways) {
      const std::string name = std::string(c.name) + "-" + WayName(way);
      SCOPED_TRACE(name);
      ResetToProgramStart();
      SeedRandom(12 * 3600);
      Window shown(c.windowWidth, c.windowHeight), redrawn(c.windowWidth, c.windowHeight);
      ASSERT_NE(shown.window, nullptr) << SDL_GetError();
      ASSERT_NE(redrawn.window, nullptr) << SDL_GetError();
      DrawnPresenter drawn(shown.window, way);
      ASSERT_NE(drawn.presenter, nullptr) << SDL_GetError();
      Presenter &partial = *drawn.presenter, whole(redrawn.window);
      int reports = 0, frames = 0, partialFrames = 0;
      struct Enough {};
      host_.onPeriodElapsed = [&](Nanoseconds) {
        if (++reports % c.everyReports != 0) return;
        // Now and then the buffers are all held: the frame waits for one.
        if (drawn.buffers && frames % 7 == 3) {
          drawn.buffers->busy = true;
          if (partial.PresentIfChanged()) {
            ADD_FAILURE() << "drew with no buffer free";
            throw Enough{};
          }
          drawn.buffers->busy = false;
          if (!partial.Invalid()) {
            ADD_FAILURE() << "the frame that waited is not owed once a buffer is free";
            throw Enough{};
          }
        }
        const bool drew = partial.PresentIfChanged();
        whole.Invalidate();
        whole.PresentIfChanged();
        const ::testing::AssertionResult same =
            SameWindowPicture(drawn.Shown(), ReadBack(redrawn.window), c.windowWidth,
                              c.windowHeight, name + "-frame-" + std::to_string(frames));
        if (!same) {
          ADD_FAILURE() << same.message();
          throw Enough{};
        }
        partialFrames += drew && frames > 0;
        if (++frames == framesPerCase) throw Enough{};
      };
      try {
        c.run();
      } catch (const Enough&) {
      }
      host_.onPeriodElapsed = nullptr;
      if (HasFailure()) return;
      EXPECT_EQ(frames, framesPerCase);
      EXPECT_GT(partialFrames, framesPerCase / 2) << "frames drawn in part";
    }
  }
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// The damage said for a frame's changed rectangles covers every changed
// pixel, within the output, in few rectangles.
TEST(DamageTest, CoversEveryChangedPixelInFewRectangles) {
  constexpr int width = 1280, height = 960;
  std::vector<PixelRect> speckles, column, bottom;
  std::uint32_t seed = 12345;
  for (int i = 0; i < 500; ++i) {
    seed = seed * 1103515245u + 12345u;
    speckles.push_back({static_cast<int>(seed >> 8) % (width - 4),
                        static_cast<int>(seed >> 16) % (height - 5), 4, 5});
  }
  for (int i = 0; i < 199; ++i) column.push_back({640, i * 24 / 5, 4, 6});  // blended rows overlap
  for (int i = 0; i < 40; ++i) bottom.push_back({i * 30, height - 1 - i % 3, 7, 1 + i % 3});
  const struct {
    const char* name;
    std::vector<PixelRect> rects;
  } cases[] = {
      {"a few, as they are", {{10, 10, 4, 5}, {100, 200, 8, 5}}},
      {"speckles all over", speckles},
      {"one column", column},
      {"on the last rows", bottom},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<PixelRect> damage = DamageFor(c.rects, height);
    if (c.rects.size() <= maxDamageRects) {
      ASSERT_EQ(damage.size(), c.rects.size());
      for (std::size_t i = 0; i < damage.size(); ++i) {
        EXPECT_EQ(damage[i], c.rects[i]) << "rectangle " << i;
      }
      continue;
    }
    EXPECT_LE(damage.size(), maxDamageRects);
    std::vector<bool> damaged(static_cast<std::size_t>(width * height), false);
    for (const PixelRect& rect : damage) {
      ASSERT_TRUE(rect.x >= 0 && rect.y >= 0 && rect.x + rect.w <= width &&
                  rect.y + rect.h <= height && rect.w > 0 && rect.h > 0)
          << rect.x << "," << rect.y << " " << rect.w << "x" << rect.h << " is not in the output";
      for (int y = rect.y; y < rect.y + rect.h; ++y) {
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
          damaged[static_cast<std::size_t>(y * width + x)] = true;
        }
      }
    }
    for (const PixelRect& rect : c.rects) {
      for (int y = rect.y; y < rect.y + rect.h; ++y) {
        for (int x = rect.x; x < rect.x + rect.w; ++x) {
          ASSERT_TRUE(damaged[static_cast<std::size_t>(y * width + x)])
              << "changed pixel " << x << "," << y << " is not damaged";
        }
      }
    }
  }
}

}  // namespace
}  // namespace nimbrel

namespace nimbrel {
namespace {

// On a HiDPI output the window's size is in the compositor's units and its
// pixels are more: the presenter draws in the output's pixels, which its
// renderer gives, not in the window's units. A software renderer drawing
// into a surface twice the window's size each way stands for that output.
TEST_F(PresenterTest, DrawsInTheOutputsPixelsNotTheWindowsUnits) {
  SetScreenMode(12);
  const ModeGeometry geometry = GeometryOf(ScreenMode::vga12h);
  for (int y = 0; y < geometry.height; ++y) {
    for (int x = 0; x < geometry.width; ++x) {
      StoreAndMarkPixel(x, y, static_cast<std::int16_t>((x / 3) ^ (y / 5)));
    }
  }
  Window window(640, 480);
  ASSERT_NE(window.window, nullptr) << SDL_GetError();
  SDL_Surface* output = SDL_CreateRGBSurfaceWithFormat(0, 1280, 960, 32, SDL_PIXELFORMAT_RGB888);
  ASSERT_NE(output, nullptr) << SDL_GetError();
  SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(output);
  ASSERT_NE(renderer, nullptr) << SDL_GetError();
  {
    Presenter presenter(window.window, renderer);
    ASSERT_TRUE(presenter.PresentIfChanged());
  }
  std::vector<std::uint32_t> shown(1280 * 960), expected(1280 * 960);
  for (int y = 0; y < 960; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(output->pixels) + y * output->pitch);
    for (int x = 0; x < 1280; ++x) {
      shown[static_cast<std::size_t>(y * 1280 + x)] = row[x] & 0xFFFFFFu;
      expected[static_cast<std::size_t>(y * 1280 + x)] =
          ColourOf(ScreenMode::vga12h, PixelAt(x / 2, y / 2));
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_FreeSurface(output);
  EXPECT_TRUE(SameWindowPicture(shown, expected, 1280, 960, "device-pixels-1280x960"));
}

}  // namespace
}  // namespace nimbrel
