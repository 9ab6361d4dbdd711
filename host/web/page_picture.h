// The screen as the page draws it: the display state in 8-bit RGBA pixels.
//
// A graphics mode is its framebuffer through the mode's palette, at the mode's
// own size. The start-up text mode is 80 x 25 cells of 8 x 16 pixels, each
// character's glyph in its cell's foreground colour on its background, and
// the cursor an underline on the cell's rows 13 and 14, as the VGA BIOS sets
// it.
#pragma once

#include <cstdint>
#include <vector>

namespace nimbrel {

struct RgbaPicture {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // row by row, 4 bytes a pixel
};

// Makes `picture` the current screen, reusing its storage.
void RenderScreen(RgbaPicture& picture);

}  // namespace nimbrel
