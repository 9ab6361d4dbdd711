/*
 * Builds the whole picture afresh on each call, with no record of what changed. RenderScreen picks
 * the path by mode: a framebuffer goes pixel by pixel through the mode's palette, while text is
 * put together from cells, glyphs and the cursor. Both paths size the picture first and then write
 * every pixel of it, so nothing of the previous picture survives in the reused storage.
 */
#include "host/web/page_picture.h"

#include "services/display.h"
#include "services/glyphs.h"

namespace nimbrel {

namespace {

// The start-up text mode in the 8 x 16 glyphs of mode 12h's cells.
constexpr int textCellHeight = GeometryOf(ScreenMode::vga12h).cellHeight;
constexpr int cursorFirstRow = 13, cursorLastRow = 14;

void Put(RgbaPicture& picture, std::size_t at, const Rgb6& colour) {
  picture.rgba[at * 4] = To8Bit(colour.red);
  picture.rgba[at * 4 + 1] = To8Bit(colour.green);
  picture.rgba[at * 4 + 2] = To8Bit(colour.blue);
  picture.rgba[at * 4 + 3] = 255;
}

void Resize(RgbaPicture& picture, int width, int height) {
  picture.width = width;
  picture.height = height;
  picture.rgba.resize(static_cast<std::size_t>(width * height) * 4);
}

void RenderPixels(RgbaPicture& picture, ScreenMode mode) {
  const ModeGeometry geometry = GeometryOf(mode);
  const Palette& palette = PaletteOf(mode);
  Resize(picture, geometry.width, geometry.height);
  const auto count = static_cast<std::size_t>(geometry.width * geometry.height);
  for (std::size_t i = 0; i < count; ++i) {
    Put(picture, i, palette[display.pixels[i].load(std::memory_order_relaxed)]);
  }
}

void RenderText(RgbaPicture& picture) {
  const ModeGeometry geometry = GeometryOf(ScreenMode::startupText);
  const int width = geometry.columns * 8;
  Resize(picture, width, geometry.rows * textCellHeight);
  for (int row = 1; row <= geometry.rows; ++row) {
    for (int column = 1; column <= geometry.columns; ++column) {
      const TextCell cell = TextCellAt(row, column);
      // Bits 4 to 6 of the attribute choose the background and bit 7 is ignored: 0x1F gives colour
      // 15 on colour 1, and so does 0x9F.
      const Rgb6& foreground = defaultPalette[cell.attribute & 0x0F];
      const Rgb6& background = defaultPalette[(cell.attribute >> 4) & 0x07];
      const bool printable = cell.character >= firstGlyphCode && cell.character <= lastGlyphCode;
      // A cursor standing at column 81, one beyond the last, matches no cell and is not drawn.
      const bool cursor = display.cursor.row == row && display.cursor.column == column;
      for (int line = 0; line < textCellHeight; ++line) {
        // Codes outside 32 to 126 have no entry and would index beyond the table, so they show as
        // bare background.
        std::uint8_t bits =
            printable ? glyphs8x16[cell.character - firstGlyphCode][line] : std::uint8_t{0};
        if (cursor && line >= cursorFirstRow && line <= cursorLastRow) bits = 0xFF;
        const int y = (row - 1) * textCellHeight + line;
        for (int bit = 0; bit < 8; ++bit) {
          const auto at = static_cast<std::size_t>(y * width + (column - 1) * 8 + bit);
          Put(picture, at, bits & (0x80 >> bit) ? foreground : background);
        }
      }
    }
  }
}

}  // namespace

void RenderScreen(RgbaPicture& picture) {
  // Read once, so that the path taken and the geometry used belong to the same mode.
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  if (mode == ScreenMode::startupText) {
    RenderText(picture);
  } else {
    RenderPixels(picture, mode);
  }
}

}  // namespace nimbrel
