// The browser host: the page's program.
//
// Everything runs on the page's one thread. The show runs on it under
// ASYNCIFY: where the pacer holds the show back to the period machine's speed,
// the host draws the picture once, if it changed, and gives the browser its
// thread back until the next animation frame; at that frame the show runs on
// up to the frame's time. A frame in which the show has already run for
// frameBudgetNs (a slow machine) ends there too, so no task takes longer than
// a frame. After a stall or a hidden tab, where no frames come, the pacer's
// bounded catch-up applies as in the window.
//
// The picture is the display state drawn by the page (page.js) into a canvas
// of device pixels: the 4:3 picture centred on black, enlarged by whole
// numbers and then smoothly for the rest (host/sdl/picture_layout.h). The
// start-up text mode is an 80 x 25 screen of 8 x 16 characters in the same
// picture. Key presses reach the queue through the shared key mapping.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "host/local_time.h"
#include "host/sdl/picture_layout.h"
#include "host/time_of_day.h"
#include "host/web/key_codes.h"
#include "services/display.h"
#include "services/glyphs.h"
#include "services/keyboard.h"
#include "services/pacer.h"
#include "show/show.h"

// The page's side (page.js), on the same thread.
// clang-format off
EM_ASYNC_JS(void, WaitForAnimationFrame, (), {
  await new Promise((resolve) => requestAnimationFrame(resolve));
});
EM_JS(void, DrawPicture, (const std::uint8_t* rgba, int width, int height, int x, int y,
                          int pictureWidth, int pictureHeight, int scaleX, int scaleY), {
  Module.nimbrelDraw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, x, y,
                     pictureWidth, pictureHeight, scaleX, scaleY);
});
EM_JS(void, ShowEnded, (bool ended), { Module.nimbrelShowEnded(ended); });
EM_JS(void, ToggleFullscreen, (), { Module.nimbrelToggleFullscreen(); });
// clang-format on

namespace nimbrel {

namespace {

// What the show may take of a 60 Hz frame before it gives the thread back.
constexpr Nanoseconds frameBudgetNs = 10'000'000;

// The start-up text mode's picture: 80 x 25 cells of 8 x 16 pixels, and the
// cursor an underline on the cell's rows 13 and 14, as the VGA BIOS sets it.
constexpr int textCellHeight = 16;
constexpr int cursorFirstRow = 13, cursorLastRow = 14;

Nanoseconds PageNow() {
  return static_cast<Nanoseconds>(emscripten_get_now() * 1e6);
}

class Page {
 public:
  std::optional<LocalTime> fixedTime;

  // The canvas's size in device pixels.
  void Resize(int width, int height) {
    outputWidth_ = width;
    outputHeight_ = height;
    layoutChanged_ = true;
  }

  // Draws the picture if it changed, then waits for the next animation frame.
  void NextFrame() {
    Present();
    WaitForAnimationFrame();
    frameStartNs_ = PageNow();
  }

  void Start() { frameStartNs_ = PageNow(); }

  bool FrameUsedUp() const { return PageNow() - frameStartNs_ >= frameBudgetNs; }

  void Present() {
    const bool changed = display.changed.exchange(false, std::memory_order_acquire);
    if (!changed && !layoutChanged_) return;
    layoutChanged_ = false;
    if (outputWidth_ <= 0 || outputHeight_ <= 0) return;
    const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
    const auto [width, height] =
        mode == ScreenMode::startupText ? RenderText() : RenderPixels(mode);
    const PictureRect picture = PictureRectIn(outputWidth_, outputHeight_);
    const WholeScale scale = WholeScaleFor(width, height, picture);
    DrawPicture(rgba_.data(), width, height, picture.x, picture.y, picture.width, picture.height,
                scale.x, scale.y);
  }

 private:
  struct Size {
    int width, height;
  };

  void Put(std::size_t at, const Rgb6& colour) {
    rgba_[at * 4] = To8Bit(colour.red);
    rgba_[at * 4 + 1] = To8Bit(colour.green);
    rgba_[at * 4 + 2] = To8Bit(colour.blue);
    rgba_[at * 4 + 3] = 255;
  }

  Size RenderPixels(ScreenMode mode) {
    const ModeGeometry geometry = GeometryOf(mode);
    const Palette& palette = PaletteOf(mode);
    const auto count = static_cast<std::size_t>(geometry.width * geometry.height);
    rgba_.resize(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
      Put(i, palette[display.pixels[i].load(std::memory_order_relaxed)]);
    }
    return {geometry.width, geometry.height};
  }

  Size RenderText() {
    const ModeGeometry geometry = GeometryOf(ScreenMode::startupText);
    const int width = geometry.columns * 8, height = geometry.rows * textCellHeight;
    rgba_.resize(static_cast<std::size_t>(width * height) * 4);
    for (int row = 1; row <= geometry.rows; ++row) {
      for (int column = 1; column <= geometry.columns; ++column) {
        const TextCell cell = TextCellAt(row, column);
        const Rgb6& foreground = defaultPalette[cell.attribute & 0x0F];
        const Rgb6& background = defaultPalette[(cell.attribute >> 4) & 0x07];
        const bool printable = cell.character >= firstGlyphCode && cell.character <= lastGlyphCode;
        const bool cursor = display.cursor.row == row && display.cursor.column == column;
        for (int line = 0; line < textCellHeight; ++line) {
          std::uint8_t bits =
              printable ? glyphs8x16[cell.character - firstGlyphCode][line] : std::uint8_t{0};
          if (cursor && line >= cursorFirstRow && line <= cursorLastRow) bits = 0xFF;
          const int y = (row - 1) * textCellHeight + line;
          for (int bit = 0; bit < 8; ++bit) {
            const auto at = static_cast<std::size_t>(y * width + (column - 1) * 8 + bit);
            Put(at, bits & (0x80 >> bit) ? foreground : background);
          }
        }
      }
    }
    return {width, height};
  }

  int outputWidth_ = 0, outputHeight_ = 0;
  bool layoutChanged_ = true;
  Nanoseconds frameStartNs_ = 0;
  std::vector<std::uint8_t> rgba_;
};

Page page;
bool showRunning = false;

// Sleeping is waiting for animation frames.
class FrameClock final : public WallClock {
 public:
  Nanoseconds Now() override { return PageNow(); }
  void SleepUntil(Nanoseconds wallNs) override {
    do page.NextFrame();
    while (PageNow() < wallNs);
  }
};

class PageHost final : public Host {
 public:
  LocalTime ReadLocalTime() override {
    return page.fixedTime ? *page.fixedTime : ReadMachineLocalTime();
  }
  void TextScreenChanged() override {}  // drawn with the picture
  void ScreenRemoving() override {}
  void PeriodElapsed(std::uint64_t periodNs) override {
    pacer_.Hold(periodNs);
    if (page.FrameUsedUp()) page.NextFrame();
  }

 private:
  FrameClock clock_;
  Pacer pacer_{clock_};
};

EM_BOOL OnKeyDown(int, const EmscriptenKeyboardEvent* event, void*) {
  // After the end every key is the browser's: Tab and Enter reach the control
  // that runs the show again.
  if (!showRunning) return EM_FALSE;
  const KeyAction action =
      PageActionFor({event->code, event->key, event->shiftKey != 0, event->ctrlKey != 0,
                     event->altKey != 0, event->metaKey != 0});
  switch (action.kind) {
    case KeyAction::Kind::queue:
      keyQueue.Push(action.keystroke);
      return EM_TRUE;
    case KeyAction::Kind::toggleFullscreen:
      ToggleFullscreen();
      return EM_TRUE;
    case KeyAction::Kind::typeText:
    case KeyAction::Kind::ignore:
      break;
  }
  return EM_FALSE;
}

}  // namespace

}  // namespace nimbrel

extern "C" {

// Runs the show from its start; returns (to the page) at its first wait, and
// tells the page when the program has ended. Keystrokes the last run left
// unread went to the system, as they would at a DOS prompt, and do not reach
// the next run.
EMSCRIPTEN_KEEPALIVE void nimbrel_run() {
  static nimbrel::PageHost host;
  ShowEnded(false);
  nimbrel::keyQueue.Clear();
  nimbrel::showRunning = true;
  nimbrel::page.Start();
  nimbrel::RunProgram(host);
  nimbrel::showRunning = false;
  nimbrel::page.Present();
  ShowEnded(true);
}

// While the show runs, the next frame draws the picture at its new size.
EMSCRIPTEN_KEEPALIVE void nimbrel_resize(int width, int height) {
  nimbrel::page.Resize(width, height);
  if (!nimbrel::showRunning) nimbrel::page.Present();
}

// A tap on the picture: a phone has no Enter key.
EMSCRIPTEN_KEEPALIVE void nimbrel_tap() {
  nimbrel::keyQueue.Push(nimbrel::enterKey);
}

}  // extern "C"

// The page passes ?time= as the one argument.
int main(int argc, char** argv) {
  if (argc > 1) {
    nimbrel::page.fixedTime = nimbrel::ParseTimeOfDay(argv[1]);
    if (!nimbrel::page.fixedTime) {
      std::fprintf(stderr,
                   "nimbrel: ?time= wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not %s; "
                   "the clock is read instead\n",
                   argv[1]);
    }
  }
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true,
                                  nimbrel::OnKeyDown);
  nimbrel_run();
}
