// The browser host: the page's program.
//
// Everything runs on the page's one thread. The show runs on it under
// ASYNCIFY: where the pacer holds the show back to the period machine's speed,
// the host draws the picture once, if it changed, and gives the browser its
// thread back: until the next animation frame when the show is due within a
// frame (an effect), at which the show runs on up to the frame's time; until
// one timer at the show's time when it is due later (a card's delay); and
// until a key when only a key can change what comes next (the waits for
// Enter). A resize or a tap cuts a timer's or a key's wait short. The page
// compiles the program in its own script run and the show starts there, so
// the title is drawn before the page's load event. A frame in
// which the show has already run for frameBudgetNs (a slow machine) ends there
// too, so no task takes longer than a frame. After a stall or a hidden tab,
// where no frames come, the pacer's bounded catch-up applies as in the window.
//
// The picture is the display state (page_picture.h) drawn by the page
// (page.js): the 4:3 picture centred on black, enlarged by whole numbers and
// then smoothly for the rest (host/common/picture_layout.h). The enlargement
// along a side where it is a whole number is the browser's, exact blocks of
// device pixels; along any other it is drawn here (host/common/enlargement.h).
// Of the canvas only the band of rows that changed is drawn again and put
// into the page's canvas (PageCanvas).
// The start-up text mode is an 80 x 25 screen of 8 x 16 characters in the
// same picture. Key presses reach the queue through
// the shared key mapping.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "host/common/paced_host.h"
#include "host/common/picture_layout.h"
#include "host/common/quoting.h"
#include "host/common/time_of_day.h"
#include "host/web/key_codes.h"
#include "host/web/page_picture.h"
#include "host/web/screen_description.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "services/pacer.h"
#include "show/show.h"

// The page's side (page.js), on the same thread.
// clang-format off
EM_ASYNC_JS(void, WaitForAnimationFrame, (), {
  await new Promise((resolve) => requestAnimationFrame(resolve));
});
// Until timeoutMs have passed (none when negative) or WakePage is called.
EM_ASYNC_JS(void, RestUntilWoken, (double timeoutMs), {
  await new Promise((resolve) => {
    const timer = timeoutMs >= 0 ? setTimeout(resolve, timeoutMs) : 0;
    Module.nimbrelWake = () => {
      clearTimeout(timer);
      resolve();
    };
  });
  Module.nimbrelWake = null;
});
EM_JS(void, WakePage, (), {
  if (Module.nimbrelWake) Module.nimbrelWake();
});
// The picture's rows [top, top + rows) changed (none where only its place did).
EM_JS(void, DrawPicture, (const std::uint8_t* rgba, int width, int height, int x, int y,
                          int pictureWidth, int pictureHeight, int top, int rows), {
  Module.nimbrelDraw(new Uint8ClampedArray(HEAPU8.buffer, rgba, width * height * 4), width, height,
                     x, y, pictureWidth, pictureHeight, top, rows);
});
EM_JS(void, ShowEnded, (bool ended), { Module.nimbrelShowEnded(ended); });
// For a screen reader (screen_description.h): the picture's label, and the
// live region's text, which it reads when it changes.
EM_JS(void, DescribeScreen, (const char* shows, const char* text), {
  document.getElementById('picture').setAttribute('aria-label', UTF8ToString(shows));
  document.getElementById('screen-text').textContent = UTF8ToString(text);
});
EM_JS(bool, PageLoading, (), { return document.readyState !== 'complete'; });
EM_JS(void, ToggleFullscreen, (), { Module.nimbrelToggleFullscreen(); });
// The value of ?time= in the page's address as UTF-8, as much of it as
// `capacity` bytes hold copied to `buffer`: its length, or -1 where there is
// none. Read from the address rather than passed as an argument, which would
// end at a %00.
EM_JS(int, CopyTimeQuery, (char* buffer, int capacity), {
  const time = new URLSearchParams(location.search).get('time');
  if (time === null) return -1;
  const bytes = new TextEncoder().encode(time);
  HEAPU8.set(bytes.subarray(0, capacity), buffer);
  return bytes.length;
});
// clang-format on

namespace nimbrel {

namespace {

// What the show may take of a 60 Hz frame before it gives the thread back.
constexpr Nanoseconds frameBudgetNs = 10'000'000;
constexpr Nanoseconds frameNs = 1'000'000'000 / 60;

std::optional<std::string> TimeQuery() {
  const int length = CopyTimeQuery(nullptr, 0);
  if (length < 0) return std::nullopt;
  std::string text(static_cast<std::size_t>(length), '\0');
  CopyTimeQuery(text.data(), length);
  return text;
}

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

  // Until wallNs: frame by frame when it is less than a frame away, else
  // with the picture drawn and one timer. While the page is still loading,
  // where the show starts, a wait of less than a frame passes on the spot:
  // the title takes 3 ms to print and then waits for Enter, so it stands
  // whole on the canvas before the page's load event.
  void SleepUntil(Nanoseconds wallNs) {
    for (Nanoseconds nowNs = PageNow(); nowNs < wallNs; nowNs = PageNow()) {
      if (wallNs - nowNs < frameNs && PageLoading()) continue;
      if (wallNs - nowNs < frameNs) {
        NextFrame();
      } else {
        Present();
        RestUntilWoken(static_cast<double>(wallNs - nowNs) * 1e-6);
        frameStartNs_ = PageNow();
      }
    }
  }

  // Until a keystroke waits, the picture drawn whenever it changes.
  void SleepUntilKeystroke() {
    while (!keyQueue.Peek()) {
      Present();
      RestUntilWoken(-1);
    }
    frameStartNs_ = PageNow();
  }

  // Never while the page loads: the show runs on to its first wait, the
  // title's, however slow the machine, so the title is drawn before the load
  // event.
  bool FrameUsedUp() const { return PageNow() - frameStartNs_ >= frameBudgetNs && !PageLoading(); }

  // The show has removed the screen: a new scene, or the end, is coming.
  void ScreenRemoved() { ++removals_; }

  void Start() {
    frameStartNs_ = PageNow();
    removals_ = 0;
    describedRemovals_ = notDescribed;
  }

  void Present() {
    if (describedRemovals_ != removals_) {
      describedRemovals_ = removals_;
      if (const std::optional<ScreenDescription> description =
              DescriptionAfterRemovals(removals_)) {
        DescribeScreen(std::string(description->shows).c_str(), description->text.c_str());
      }
    }
    const bool changed = display.changed.exchange(false, std::memory_order_acquire);
    if (!changed && !layoutChanged_) return;
    if (outputWidth_ <= 0 || outputHeight_ <= 0) return;
    const bool layoutChanged = layoutChanged_;
    layoutChanged_ = false;
    RenderScreen(screen_);
    const PictureRect picture = PictureRectIn(outputWidth_, outputHeight_);
    const CanvasSize canvas = CanvasSizeFor(screen_.width, screen_.height, picture);
    const RowBand band = canvas_.Draw(screen_, canvas);
    if (band.rows == 0 && !layoutChanged) return;
    DrawPicture(canvas_.Pixels(), canvas.width, canvas.height, picture.x, picture.y, picture.width,
                picture.height, band.top, band.rows);
  }

 private:
  int outputWidth_ = 0, outputHeight_ = 0;
  bool layoutChanged_ = true;
  Nanoseconds frameStartNs_ = 0;
  // The screens the show has removed in this run, and as the page last said.
  static constexpr std::size_t notDescribed = std::numeric_limits<std::size_t>::max();
  std::size_t removals_ = 0, describedRemovals_ = notDescribed;
  ScreenPicture screen_;
  PageCanvas canvas_;
};

Page page;
bool showRunning = false;

// Sleeping gives the page's thread back to the browser.
class PageClock final : public WallClock {
 public:
  Nanoseconds Now() override { return PageNow(); }
  void SleepUntil(Nanoseconds wallNs) override { page.SleepUntil(wallNs); }
  void SleepUntilKeystroke() override { page.SleepUntilKeystroke(); }
};

PageClock pageClock;

// Made at the first run, once main has read ?time=.
class PageHost final : public PacedHost {
 public:
  PageHost() : PacedHost(page.fixedTime, 1, pageClock) {}
  void TextScreenChanged() override {}  // drawn with the picture
  void ScreenRemoving() override { page.ScreenRemoved(); }
  void PeriodElapsed(std::uint64_t) override {
    if (page.FrameUsedUp()) page.NextFrame();
  }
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
      keyQueue.Push(action.keystroke, PageNow());
      WakePage();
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
  // The control is there only at the end; a script may call it at any time,
  // and a second run would overwrite the suspended one's stack.
  if (nimbrel::showRunning) {
    std::fputs("nimbrel: the show is still running; it can be run again once it has ended\n",
               stderr);
    return;
  }
  ShowEnded(false);
  nimbrel::keyQueue.Clear();
  nimbrel::showRunning = true;
  nimbrel::page.Start();
  nimbrel::RunShow(host);
  nimbrel::showRunning = false;
  nimbrel::page.Present();
  ShowEnded(true);
}

// While the show runs, the next frame draws the picture at its new size.
EMSCRIPTEN_KEEPALIVE void nimbrel_resize(int width, int height) {
  nimbrel::page.Resize(width, height);
  if (!nimbrel::showRunning) nimbrel::page.Present();
  WakePage();
}

// A tap on the picture: a phone has no Enter key.
EMSCRIPTEN_KEEPALIVE void nimbrel_tap() {
  nimbrel::keyQueue.Push(nimbrel::enterKey, nimbrel::PageNow());
  WakePage();
}

}  // extern "C"

int main() {
  if (const std::optional<std::string> time = nimbrel::TimeQuery()) {
    nimbrel::page.fixedTime = nimbrel::ParseTimeOfDay(*time);
    if (!nimbrel::page.fixedTime) {
      std::fprintf(stderr,
                   "nimbrel: ?time= wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not %s; "
                   "the clock is read instead\n",
                   nimbrel::QuoteArgument(*time).c_str());
    }
  }
  emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, true,
                                  nimbrel::OnKeyDown);
  nimbrel_run();
}
