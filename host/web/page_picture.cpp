/*
 * Turns the display state into colour indices and those into the RGBA bytes of the canvas.
 * RenderScreen rewrites the whole picture by the text or the pixel path; PageCanvas::Draw then
 * compares it with the copy kept from the last draw and enlarges only the band that differs. The
 * comparison holds only while that copy matches what the canvas bytes show, so each draw replaces
 * it.
 */
#include "host/web/page_picture.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "services/display.h"
#include "services/glyphs.h"

namespace nimbrel {

namespace {

// The start-up text mode in the 8 x 16 glyphs of mode 12h's cells.
constexpr int textCellHeight = GeometryOf(ScreenMode::vga12h).cellHeight;
constexpr int cursorFirstRow = 13, cursorLastRow = 14;

static_assert(std::endian::native == std::endian::little, "colours are packed for memory order");

Colours PageColoursOf(const Palette& palette) {
  Colours colours{};
  for (std::size_t i = 0; i < colours.size(); ++i) {
    // Red goes in the lowest byte, which little-endian memory puts first: red 255, green 128, blue
    // 0 pack to 0xFF0080FF and lie as FF 80 00 FF.
    colours[i] = 0xFF000000u | std::uint32_t{To8Bit(palette[i].blue)} << 16 |
                 std::uint32_t{To8Bit(palette[i].green)} << 8 | To8Bit(palette[i].red);
  }
  return colours;
}

// Indices from the last picture may remain in the storage, so the caller must write every pixel
// afterwards.
void Resize(ScreenPicture& picture, int width, int height) {
  picture.width = width;
  picture.height = height;
  picture.pixels.resize(static_cast<std::size_t>(width * height));
}

void RenderPixels(ScreenPicture& picture, ScreenMode mode) {
  const ModeGeometry geometry = GeometryOf(mode);
  Resize(picture, geometry.width, geometry.height);
  picture.colours = PageColoursOf(PaletteOf(mode));
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = display.pixels[i].load(std::memory_order_relaxed);
  }
}

void RenderText(ScreenPicture& picture) {
  const ModeGeometry geometry = GeometryOf(ScreenMode::startupText);
  const int width = geometry.columns * 8;
  Resize(picture, width, geometry.rows * textCellHeight);
  picture.colours = PageColoursOf(defaultPalette);
  for (int row = 1; row <= geometry.rows; ++row) {
    for (int column = 1; column <= geometry.columns; ++column) {
      const TextCell cell = TextCellAt(row, column);
      const auto foreground = static_cast<std::uint8_t>(cell.attribute & 0x0F);
      // Bit 7 of the attribute is dropped: 0x9E gives foreground 14 on background 1.
      const auto background = static_cast<std::uint8_t>((cell.attribute >> 4) & 0x07);
      // A character without a glyph shows as plain background, and the table is never indexed
      // outside its range.
      const bool printable = cell.character >= firstGlyphCode && cell.character <= lastGlyphCode;
      const bool cursor = display.cursor.row == row && display.cursor.column == column;
      for (int line = 0; line < textCellHeight; ++line) {
        std::uint8_t bits =
            printable ? glyphs8x16[cell.character - firstGlyphCode][line] : std::uint8_t{0};
        if (cursor && line >= cursorFirstRow && line <= cursorLastRow) bits = 0xFF;
        const int y = (row - 1) * textCellHeight + line;
        for (int bit = 0; bit < 8; ++bit) {
          // Rows and columns count from 1: at a width of 640, row 2, column 3 starts at 16 * 640 +
          // 16 = 10256.
          const auto at = static_cast<std::size_t>(y * width + (column - 1) * 8 + bit);
          picture.pixels[at] = bits & (0x80 >> bit) ? foreground : background;
        }
      }
    }
  }
}

}  // namespace

RowBand ChangedRows(const ScreenPicture& previous, const ScreenPicture& next) {
  const RowBand every{0, next.height};
  // Equal sizes also keep the row comparison below inside both pixel buffers.
  if (previous.width != next.width || previous.height != next.height ||
      previous.colours != next.colours) {
    return every;
  }
  const auto width = static_cast<std::size_t>(next.width);
  const auto rowDiffers = [&](int row) {
    const std::size_t at = static_cast<std::size_t>(row) * width;
    return std::memcmp(&previous.pixels[at], &next.pixels[at], width) != 0;
  };
  int top = 0;
  while (top < next.height && !rowDiffers(top)) ++top;
  if (top == next.height) return {};
  // Some row is known to differ here, so the upward search needs no bound. Differences in rows 50
  // and 60 alone give {50, 11}.
  int bottom = next.height - 1;
  while (!rowDiffers(bottom)) --bottom;
  return {top, bottom - top + 1};
}

RowBand PageCanvas::Draw(const ScreenPicture& screen, CanvasSize size) {
  RowBand modeRows{0, screen.height};
  if (size == size_) {
    modeRows = ChangedRows(drawn_, screen);
  } else {
    size_ = size;
    pixels_.assign(static_cast<std::size_t>(size.width * size.height) * 4, 0);
  }
  // After the comparison, which needs the old picture, and before the early return.
  drawn_ = screen;
  if (modeRows.rows == 0 || size.width <= 0 || size.height <= 0) return {};
  Enlargement enlargement(screen.width, screen.height, size.width, size.height, screen.colours);
  // The canvas's rows that take a colour from any of the changed mode rows.
  const int first = enlargement.RowsOf(modeRows.top).first;
  // Taken from the last changed row itself, since the band's end is exclusive.
  const int end = enlargement.RowsOf(modeRows.top + modeRows.rows - 1).end;
  enlargement.DrawRows(screen.pixels.data(), first, end, pixels_.data(), size.width * 4);
  return {first, end - first};
}

void RenderScreen(ScreenPicture& picture) {
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  if (mode == ScreenMode::startupText) {
    RenderText(picture);
  } else {
    RenderPixels(picture, mode);
  }
}

}  // namespace nimbrel
