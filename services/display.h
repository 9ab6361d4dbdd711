// The display state and the screen operations of the show.
//
// The display is a VGA in one of three modes: the start-up text mode (an
// 80 x 25 grid of characters), mode 12h (640 x 480, 16 colours, 80 x 30 text
// cells of 8 x 16) and mode 13h (320 x 200, 256 colours, 40 x 25 cells of
// 8 x 8). The framebuffer holds colour indices, one byte a pixel, row by row.
//
// The show's thread is the only writer. The host presents the display from a
// thread of its own while the show runs, so every byte a presenter reads is an
// atomic written with relaxed order (a plain byte store on x86), and a
// `changed` flag, stored with release after the pixels, tells it that there is
// something new to show. Each pixel row also has a version, moved on with
// release after the row's pixels are stored: a presenter that finds a row's
// version moved (read with acquire) redraws just that row, and a write it
// misses moves the version again. The show pays one store per pixel for it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string_view>

#include "services/pace.h"
#include "services/palette.h"
#include "services/runtime_error.h"
#include "services/single.h"

namespace nimbrel {

enum class ScreenMode : std::uint8_t { startupText = 0, vga12h = 12, vga13h = 13 };

struct ModeGeometry {
  int width, height;  // pixels; the text mode's are those of its cell grid
  int columns, rows;  // text grid
  int cellHeight;     // pixels; 0 in the text mode
  int colourCount;    // palette entries a pixel can show
};

constexpr ModeGeometry GeometryOf(ScreenMode mode) {
  switch (mode) {
    case ScreenMode::vga12h:
      return {640, 480, 80, 30, 16, 16};
    case ScreenMode::vga13h:
      return {320, 200, 40, 25, 8, 256};
    case ScreenMode::startupText:
      break;
  }
  return {80, 25, 80, 25, 0, 0};
}

// Both graphics modes fill the same 4:3 frame, as on the period monitor: a
// mode 12h pixel is square, a mode 13h pixel 1.2 times as tall as wide.
struct FrameAspect {
  int across, down;
};
inline constexpr FrameAspect frameAspect{4, 3};

// How many times as tall as wide a pixel of a graphics mode is shown.
constexpr double PixelAspectOf(ScreenMode mode) {
  const ModeGeometry geometry = GeometryOf(mode);
  return static_cast<double>(frameAspect.down * geometry.width) /
         (frameAspect.across * geometry.height);
}

// The start-up text mode's cells: character and attribute, as on a PC.
inline constexpr std::uint8_t lightGreyOnBlack = 0x07;
struct TextCell {
  std::uint8_t character, attribute;
};

struct TextCursor {
  int row = 1, column = 1;  // both from 1; column may stand one beyond the last
};

struct Display {
  // Mode 12h has the most pixels and rows.
  static constexpr int maxPixels =
      GeometryOf(ScreenMode::vga12h).width * GeometryOf(ScreenMode::vga12h).height;
  static constexpr int maxRows = GeometryOf(ScreenMode::vga12h).height;
  static constexpr int textCells =
      GeometryOf(ScreenMode::startupText).columns * GeometryOf(ScreenMode::startupText).rows;

  std::atomic<ScreenMode> mode{ScreenMode::startupText};
  std::array<std::atomic<std::uint8_t>, maxPixels> pixels{};
  std::array<std::atomic<std::uint8_t>, textCells> characters{};
  std::array<std::atomic<std::uint8_t>, textCells> attributes{};
  std::atomic<bool> changed{true};
  std::array<std::atomic<std::uint32_t>, maxRows> rowVersions{};
  TextCursor cursor;  // the show's thread only
};

inline Display display;

// The palette shown in a mode: in mode 13h the whole default palette, in mode
// 12h its first 16 entries (the others are never shown).
inline const Palette& PaletteOf(ScreenMode) {
  return defaultPalette;
}

std::uint8_t PixelAt(int x, int y);  // the current mode's framebuffer, (0, 0) top left
TextCell TextCellAt(int row, int column);

void SetScreenMode(std::int16_t mode);
void ClearScreen();
void PrintLine(std::string_view text);

// The pixel rows first to end - 1 were written: their versions move on. Called
// on the show's thread after the pixels are stored.
inline void MarkRowsWritten(int first, int end) {
  for (int row = first; row < end; ++row) {
    auto& version = display.rowVersions[row];
    version.store(version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  }
}

// There is something new to show; stored after the pixels and their rows' versions.
inline void MarkChanged() {
  display.changed.store(true, std::memory_order_release);
}

// The geometry of a graphics mode from a table, for the work done at every
// point: GeometryOf's switch would be worked out field by field each time.
inline const ModeGeometry& GraphicsGeometryOf(ScreenMode mode) {
  static constexpr ModeGeometry vga12h = GeometryOf(ScreenMode::vga12h);
  static constexpr ModeGeometry vga13h = GeometryOf(ScreenMode::vga13h);
  return mode == ScreenMode::vga13h ? vga13h : vga12h;
}

// The colour index a pixel of a graphics mode of that geometry takes for a
// 16-bit colour: its low 8 bits, and in mode 12h 15 for those above 15.
inline std::uint8_t PixelValue(const ModeGeometry& geometry, std::int16_t colour) {
  const auto value = static_cast<std::uint8_t>(colour & 0xFF);
  return value < geometry.colourCount ? value : static_cast<std::uint8_t>(geometry.colourCount - 1);
}

// Sets the pixel at x, y of the graphics mode `mode`, the current one, from a
// 16-bit colour, by the colour rule of the mode, and marks its row written and
// the display changed; a point off the screen is skipped. PlotPixel's work
// once it has charged for it and rounded its coordinates. Inline: PlotPixel is
// called for every dot of the effects.
inline void StoreAndMarkPixel(ScreenMode mode, int x, int y, std::int16_t colour) {
  const ModeGeometry& geometry = GraphicsGeometryOf(mode);
  // Unsigned, a negative coordinate is beyond the screen's far edge.
  if (static_cast<unsigned>(x) >= static_cast<unsigned>(geometry.width) ||
      static_cast<unsigned>(y) >= static_cast<unsigned>(geometry.height)) {
    return;
  }
  display.pixels[y * geometry.width + x].store(PixelValue(geometry, colour),
                                               std::memory_order_relaxed);
  auto& version = display.rowVersions[y];
  version.store(version.load(std::memory_order_relaxed) + 1, std::memory_order_release);
  MarkChanged();
}

// The same in the current graphics mode.
inline void StoreAndMarkPixel(int x, int y, std::int16_t colour) {
  StoreAndMarkPixel(display.mode.load(std::memory_order_relaxed), x, y, colour);
}

// Inline: the effects call it for every dot, and the parts of it that are
// not for every dot (a report to the host, a hold, an error) are calls.
inline void PlotPixel(Single x, Single y, std::int16_t colour) {
  // Read once: only the show's thread changes the mode.
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  if (mode == ScreenMode::startupText) RunTimeError(illegalFunctionCallMessage);
  Charge(Cost::plotPixel);
  AwaitPeriodTime();
  const std::int16_t column = PixelCoordinate(x);
  const std::int16_t row = PixelCoordinate(y);
  StoreAndMarkPixel(mode, column, row, colour);
}

// Back to the start-up text mode, blank, cursor at row 1, column 1.
void RestoreStartupTextMode();

// Program start: the start-up text mode showing a blank console.
void ResetDisplay();

}  // namespace nimbrel
