// Expected pictures of text screens, drawn straight from the glyph tables, and
// a whole run of the program on the headless host with every screen captured
// as it is removed.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "host/headless/headless.h"
#include "services/display.h"
#include "services/glyphs.h"
#include "services/keyboard.h"
#include "services/pace.h"
#include "services/random.h"
#include "services/show_state.h"
#include "show/show.h"
#include "tests/support/picture.h"

namespace nimbrel::testing {

// A cleared screen of a graphics mode, with the palette a capture of it has.
inline IndexedImage BlankScreen(ScreenMode mode) {
  return BlankPicture(GeometryOf(mode).width, GeometryOf(mode).height);
}

// Draws text as PrintLine does, colour 15 on 0, from the cell at row, column
// (both from 1): 8 x 16 cells in a 640-wide picture, 8 x 8 in a 320-wide one.
inline void DrawText(IndexedImage& picture, int row, int column, std::string_view text) {
  const bool tallCells = picture.width == 640;
  const int cellHeight = tallCells ? 16 : 8;
  for (const char byte : text) {
    const int glyph = static_cast<unsigned char>(byte) - firstGlyphCode;
    for (int line = 0; line < cellHeight; ++line) {
      const std::uint8_t bits = tallCells ? glyphs8x16[glyph][line] : glyphs8x8[glyph][line];
      const int y = cellHeight * (row - 1) + line;
      for (int bit = 0; bit < 8; ++bit) {
        const int x = 8 * (column - 1) + bit;
        picture.pixels[static_cast<std::size_t>(y * picture.width + x)] =
            (bits & (0x80 >> bit)) ? 15 : 0;
      }
    }
    ++column;
  }
}

// A cleared screen with rows[0] on row firstRow, rows[1] below it, and so on.
inline IndexedImage TextScreen(ScreenMode mode, std::span<const std::string_view> rows,
                               int firstRow = 1) {
  IndexedImage picture = BlankScreen(mode);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    DrawText(picture, firstRow + static_cast<int>(i), 1, rows[i]);
  }
  return picture;
}

// The display and the program's state at the moment a screen is removed.
struct Removal {
  ScreenMode mode;
  IndexedImage picture;  // graphics modes only
  std::uint64_t countingSteps;
  Single busyCount;
  std::uint32_t randomState;
};

// Runs the program on host from its start and returns its exit status; every
// removal of a screen (ClearScreen, change of mode, EndProgram) is appended to
// removals. The host's other hooks are the caller's.
inline int RunCapturingScreens(HeadlessHost& host, std::vector<Removal>& removals) {
  host.onScreenRemoving = [&removals] {
    const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
    removals.push_back({mode, mode == ScreenMode::startupText ? IndexedImage{} : CaptureScreen(),
                        periodClock.countingSteps, show.busyCount, RandomState()});
  };
  return RunShow(host);
}

// The whole program at a time of day, with Enter typed for the title and the
// credits; returns its exit status, every removal of a screen in removals.
inline int RunShowCapturingScreens(const LocalTime& time, std::vector<Removal>& removals) {
  HeadlessHost host;
  host.fixedTime = time;
  keyQueue.Clear();
  keyQueue.Push(enterKey);
  keyQueue.Push(enterKey);
  return RunCapturingScreens(host, removals);
}

}  // namespace nimbrel::testing
