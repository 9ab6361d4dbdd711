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

void BlankPixels(int count) {
  for (int i = 0; i < count; ++i) display.pixels[i].store(0, std::memory_order_relaxed);
  MarkRowsWritten(0, Display::maxRows);
}

void BlankTextCells() {
  for (int i = 0; i < Display::textCells; ++i) {
    display.characters[i].store(' ', std::memory_order_relaxed);
    display.attributes[i].store(lightGreyOnBlack, std::memory_order_relaxed);
  }
}

}  // namespace

std::uint8_t PixelAt(int x, int y) {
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
  BlankPixels(GeometryOf(newMode).width * GeometryOf(newMode).height);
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
    BlankPixels(geometry.width * geometry.height);
  } else {
    BlankTextCells();
  }
  display.cursor = {};
  MarkChanged();
  if (!InGraphicsMode()) CurrentHost().TextScreenChanged();
}

void RestoreStartupTextMode() {
  display.mode.store(ScreenMode::startupText, std::memory_order_relaxed);
  BlankTextCells();
  display.cursor = {};
  MarkChanged();
}

void ResetDisplay() {
  RestoreStartupTextMode();
  BlankPixels(Display::maxPixels);
}

}  // namespace nimbrel
