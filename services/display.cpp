#include "services/display.h"

#include "services/host.h"
#include "services/pace.h"
#include "services/runtime_error.h"

namespace nimbrel {

namespace {

ModeGeometry Geometry() {
  return GeometryOf(display.mode.load(std::memory_order_relaxed));
}

bool InGraphicsMode() {
  return display.mode.load(std::memory_order_relaxed) != ScreenMode::startupText;
}

// The framebuffer in blocks of one mode 12h row (two of mode 13h), and which
// of them may hold a pixel other than 0. Every write to the framebuffer moves
// the versions of the rows it wrote (the presenters rely on it), so a row
// whose version stands where the last blank left it is still blank (a row
// would have to be written 2^32 times for its version to come round): a blank
// stores only the blocks written since, and those it left before.
constexpr int blockBytes = GeometryOf(ScreenMode::vga12h).width;
constexpr int blocks = Display::maxPixels / blockBytes;
static_assert(GeometryOf(ScreenMode::vga13h).width * GeometryOf(ScreenMode::vga13h).height %
                  blockBytes ==
              0);

struct BlankRecord {
  ScreenMode mode = ScreenMode::startupText;  // whose rows the versions are
  std::array<std::uint32_t, Display::maxRows> versions{};
  std::array<bool, blocks> written{};
};

BlankRecord lastBlank;  // the show's thread only

// Blanks the first `count` bytes, a whole number of blocks, for `mode`.
void BlankPixels(ScreenMode mode, int count) {
  if (lastBlank.mode != ScreenMode::startupText) {  // no pixel is written in the text mode
    const ModeGeometry& geometry = GraphicsGeometryOf(lastBlank.mode);
    for (int row = 0; row < geometry.height; ++row) {
      if (display.rowVersions[row].load(std::memory_order_relaxed) == lastBlank.versions[row]) {
        continue;
      }
      const int first = row * geometry.width, end = first + geometry.width;
      for (int block = first / blockBytes; block * blockBytes < end; ++block) {
        lastBlank.written[block] = true;
      }
    }
  }
  for (int block = 0; block < count / blockBytes; ++block) {
    if (!lastBlank.written[block]) continue;
    for (int i = block * blockBytes; i < (block + 1) * blockBytes; ++i) {
      display.pixels[i].store(0, std::memory_order_relaxed);
    }
    lastBlank.written[block] = false;
  }
  MarkRowsWritten(0, Display::maxRows);
  lastBlank.mode = mode;
  for (int row = 0; row < Display::maxRows; ++row) {
    lastBlank.versions[row] = display.rowVersions[row].load(std::memory_order_relaxed);
  }
}

void BlankTextCells() {
  for (int i = 0; i < Display::textCells; ++i) {
    display.characters[i].store(' ', std::memory_order_relaxed);
    display.attributes[i].store(lightGreyOnBlack, std::memory_order_relaxed);
  }
}

}  // namespace

std::uint8_t PixelAt(int x, int y) {
  // Nothing checks the range, so x and y must lie within the current mode. In mode 13h, (5, 2) is
  // index 2 * 320 + 5 = 645.
  return display.pixels[y * Geometry().width + x].load(std::memory_order_relaxed);
}

TextCell TextCellAt(int row, int column) {
  const int cell = (row - 1) * GeometryOf(ScreenMode::startupText).columns + (column - 1);
  return {display.characters[cell].load(std::memory_order_relaxed),
          display.attributes[cell].load(std::memory_order_relaxed)};
}

void SetScreenMode(std::int16_t mode) {
  if (mode != 12 && mode != 13) RunTimeError(illegalFunctionCallMessage);
  Charge(Cost::modeChange);
  const auto newMode = static_cast<ScreenMode>(mode);
  if (newMode == display.mode.load(std::memory_order_relaxed)) return;
  AwaitPeriodTime();
  CurrentHost().ScreenRemoving();
  const bool fromText = !InGraphicsMode();
  BlankPixels(newMode, GeometryOf(newMode).width * GeometryOf(newMode).height);
  display.mode.store(newMode, std::memory_order_relaxed);
  display.cursor = {};
  MarkChanged();
  // Leaving the start-up text mode hands the screen over from the console.
  if (fromText) CurrentHost().TextScreenChanged();
}

void ClearScreen() {
  Charge(Cost::clearScreen);
  AwaitPeriodTime();
  CurrentHost().ScreenRemoving();
  if (InGraphicsMode()) {
    const ModeGeometry geometry = Geometry();
    BlankPixels(display.mode.load(std::memory_order_relaxed), geometry.width * geometry.height);
  } else {
    BlankTextCells();
  }
  display.cursor = {};
  MarkChanged();
  if (!InGraphicsMode()) CurrentHost().TextScreenChanged();
}

// Charges nothing and calls no host. The framebuffer keeps its old pixels, which SetScreenMode
// blanks before a graphics mode shows again.
void RestoreStartupTextMode() {
  display.mode.store(ScreenMode::startupText, std::memory_order_relaxed);
  BlankTextCells();
  display.cursor = {};
  MarkChanged();
}

void ResetDisplay() {
  RestoreStartupTextMode();
  lastBlank.written.fill(true);  // whatever a run before left
  BlankPixels(ScreenMode::startupText, Display::maxPixels);
}

}  // namespace nimbrel
