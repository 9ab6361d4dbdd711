#include "host/terminal/cells.h"

#include <algorithm>
#include <array>
#include <map>
#include <numeric>
#include <utility>

#include "services/glyphs.h"

namespace nimbrel {

namespace {

constexpr Rgb8 black{0, 0, 0};
// Mode 12h's text, read back from its pixels.
constexpr ModeGeometry textMode = GeometryOf(ScreenMode::vga12h);
constexpr int textColumns = textMode.columns, textRows = textMode.rows,
              textCellHeight = textMode.cellHeight;

using GlyphRows = std::pair<std::uint64_t, std::uint64_t>;  // rows 0 to 7, rows 8 to 15

// The codes of mode 12h's glyphs by their pixel rows, to read the text back.
const std::map<GlyphRows, std::uint8_t>& GlyphCodes() {
  // Built on the first call and kept for the life of the process. CharacterAt must pack its rows
  // in the same order as the loop here, or no lookup will match.
  static const auto codes = [] {
    std::map<GlyphRows, std::uint8_t> map;
    for (int code = firstGlyphCode; code <= lastGlyphCode; ++code) {
      GlyphRows rows{};
      for (std::uint8_t bits : glyphs8x16[static_cast<std::size_t>(code - firstGlyphCode)]) {
        // The top byte of second has to move into first before second is shifted, or it is lost.
        // After sixteen rows, row 0 is the highest byte of first and row 15 the lowest of second.
        rows.first = rows.first << 8 | rows.second >> 56;
        rows.second = rows.second << 8 | bits;
      }
      // emplace keeps the entry already there, so of codes with identical glyphs the lowest is the
      // one read back.
      map.emplace(rows, static_cast<std::uint8_t>(code));
    }
    return map;
  }();
  return codes;
}

// The source pixels that an output pixel covers, from `first` on, with the
// length of each overlap in units of 1 / (source length x output length).
struct Footprint {
  int first;
  // weights[k] belongs to source pixel first + k.
  std::vector<int> weights;
};

// Working in products of the two lengths keeps everything in whole numbers. For 320 source pixels
// on 200 output pixels, output pixel 0 covers [0, 320): 200 units of source pixel 0 and 120 of
// source pixel 1. The weights of one footprint add up to sourceLength, which ScalePicture relies
// on.
std::vector<Footprint> FootprintsFor(int sourceLength, int outputLength) {
  std::vector<Footprint> footprints(static_cast<std::size_t>(outputLength));
  for (int i = 0; i < outputLength; ++i) {
    // Output pixel i covers [i * source, (i + 1) * source) and source pixel s
    // covers [s * output, (s + 1) * output), both in the same units.
    const int begin = i * sourceLength, end = (i + 1) * sourceLength;
    Footprint& footprint = footprints[static_cast<std::size_t>(i)];
    footprint.first = begin / outputLength;
    for (int s = footprint.first; s * outputLength < end; ++s) {
      const int overlap = std::min(end, (s + 1) * outputLength) - std::max(begin, s * outputLength);
      footprint.weights.push_back(overlap);
    }
  }
  return footprints;
}

// The rows of the text grid that a terminal `rows` high shows, top to bottom:
// all of them where they fit; else the rows down to the last that holds text,
// with as many blank rows folded away as that takes, each from the longest
// run of blank rows left (the lowest of runs as long), and of what is still
// too tall the top.
std::vector<int> TextRowsShown(const std::array<bool, textRows>& holdsText, int rows) {
  std::vector<int> shown(textRows);
  std::iota(shown.begin(), shown.end(), 0);
  if (rows >= textRows) return shown;
  while (!shown.empty() && !holdsText[static_cast<std::size_t>(shown.back())]) shown.pop_back();
  // With text in rows 0, 1, 5 and 7 and a terminal 4 high, rows 4 and 3 go first, then 6 (as long
  // a run as row 2, but lower), then 2, which leaves 0, 1, 5, 7.
  while (static_cast<int>(shown.size()) > rows) {
    // The last row of the longest run of blank rows.
    std::size_t longestEnd = 0;
    int longest = 0;
    for (std::size_t i = 0, run = 0; i < shown.size(); ++i) {
      run = holdsText[static_cast<std::size_t>(shown[i])] ? 0 : run + 1;
      if (run > 0 && static_cast<int>(run) >= longest) {
        longest = static_cast<int>(run);
        longestEnd = i;
      }
    }
    // Every row left holds text, so folding can do no more and the resize below cuts the bottom.
    if (longest == 0) break;
    shown.erase(shown.begin() + static_cast<std::ptrdiff_t>(longestEnd));
  }
  // The min matters when fewer rows are left than fit: a plain resize would append zeros, and row
  // 0 would be shown again.
  shown.resize(std::min(shown.size(), static_cast<std::size_t>(rows)));
  return shown;
}

void PlaceText(const DisplaySnapshot& snapshot, const TerminalSize& size, CellGrid& grid) {
  const int left = std::max(0, (size.columns - textColumns) / 2);
  const int top = std::max(0, (size.rows - textRows) / 2);
  const Rgb8 foreground = ColourOf(15), background = ColourOf(0);
  std::array<std::array<std::uint8_t, textColumns>, textRows> codes;
  std::array<bool, textRows> holdsText{};
  for (int row = 0; row < textRows; ++row) {
    for (int column = 0; column < textColumns; ++column) {
      const std::uint8_t code = CharacterAt(snapshot, row + 1, column + 1);
      codes[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] = code;
      if (code != ' ') holdsText[static_cast<std::size_t>(row)] = true;
    }
  }
  const std::vector<int> shown = TextRowsShown(holdsText, size.rows);
  for (std::size_t i = 0; i < shown.size(); ++i) {
    const auto& line = codes[static_cast<std::size_t>(shown[i])];
    for (int column = 0; column < textColumns && left + column < grid.columns; ++column) {
      const std::uint8_t code = line[static_cast<std::size_t>(column)];
      Cell& cell = grid.At(left + column, top + static_cast<int>(i));
      if (code == ' ') {
        cell = SolidCell(background);
      } else {
        // The glyphs are ASCII's, the same in Unicode.
        cell = {code == 0 ? char32_t{U'\uFFFD'} : char32_t{code}, foreground, background};
      }
    }
  }
}

void PlacePicture(const DisplaySnapshot& snapshot, const TerminalSize& size, CellGrid& grid) {
  const HalfBlockRect rect = PictureRectFor(size);
  if (rect.width <= 0 || rect.height <= 0) return;
  const std::vector<Rgb8> picture = ScalePicture(snapshot.pixels, rect.width, rect.height);
  // Takes half rows of the whole terminal. Those just outside the picture are black, since a cell
  // at its edge may be only half covered.
  auto pixel = [&](int x, int halfRow) {
    const int y = halfRow - rect.top;
    if (y < 0 || y >= rect.height) return black;
    return picture[static_cast<std::size_t>(y * rect.width + x)];
  };
  // On an unmeasured terminal of 40 by 24, top is 9 and height 30: the cells run from row 4, whose
  // upper half is black, to row 19, whose lower half is.
  const int firstRow = rect.top / 2,
            lastRow = std::min(grid.rows - 1, (rect.top + rect.height - 1) / 2);
  for (int row = firstRow; row <= lastRow; ++row) {
    for (int x = 0; x < rect.width; ++x) {
      grid.At(rect.left + x, row) = HalfBlockCell(pixel(x, 2 * row), pixel(x, 2 * row + 1));
    }
  }
}

}  // namespace

Rgb8 ColourOf(std::uint8_t index) {
  const Rgb6 colour = defaultPalette[index];
  return {To8Bit(colour.red), To8Bit(colour.green), To8Bit(colour.blue)};
}

HalfBlockRect PictureRectFor(const TerminalSize& size) {
  // A half-block pixel is one cell wide and half a cell high.
  const bool measured = size.widthPx > 0 && size.heightPx > 0;
  const long long cellWidth = measured ? size.widthPx / std::max(1, size.columns) : 1;
  const long long cellHeight = measured ? size.heightPx / std::max(1, size.rows) : 2;
  if (cellWidth <= 0 || cellHeight <= 0) return PictureRectFor({size.columns, size.rows});
  // width x cellWidth : height x cellHeight / 2 = frameAspect
  const auto [across, down] = frameAspect;
  const long long maxHeight = 2LL * size.rows;
  const long long heightForWidth = 2LL * down * size.columns * cellWidth / (across * cellHeight);
  long long height = std::min(maxHeight, heightForWidth);
  long long width =
      (across * height * cellHeight + down * cellWidth) / (2 * down * cellWidth);  // rounded
  width = std::min<long long>(width, size.columns);
  return {static_cast<int>((size.columns - width) / 2), static_cast<int>((maxHeight - height) / 2),
          static_cast<int>(width), static_cast<int>(height)};
}

DisplaySnapshot TakeSnapshot() {
  DisplaySnapshot snapshot;
  // The mode is read once and the pixel count taken from that copy, so the two agree even if the
  // display changes mode meanwhile.
  snapshot.mode = display.mode.load(std::memory_order_relaxed);
  if (snapshot.mode == ScreenMode::startupText) return snapshot;
  const ModeGeometry geometry = GeometryOf(snapshot.mode);
  snapshot.pixels.resize(static_cast<std::size_t>(geometry.width * geometry.height));
  for (std::size_t i = 0; i < snapshot.pixels.size(); ++i) {
    snapshot.pixels[i] = display.pixels[i].load(std::memory_order_relaxed);
  }
  return snapshot;
}

// Row and column count from 1, and the snapshot must be of mode 12h, whose width the index uses.
// Returns 0 when the cell is not a known glyph in colour 15 on colour 0.
std::uint8_t CharacterAt(const DisplaySnapshot& snapshot, int row, int column) {
  const int left = 8 * (column - 1), top = textCellHeight * (row - 1);
  GlyphRows rows{};
  for (int y = 0; y < textCellHeight; ++y) {
    std::uint8_t bits = 0;
    for (int x = 0; x < 8; ++x) {
      const std::uint8_t colour =
          snapshot.pixels[static_cast<std::size_t>((top + y) * textMode.width + left + x)];
      if (colour != 0 && colour != 15) return 0;
      // The leftmost pixel ends as the highest bit: a row lit only at both ends gives 0x81.
      bits = static_cast<std::uint8_t>(bits << 1 | (colour == 15 ? 1 : 0));
    }
    rows.first = rows.first << 8 | rows.second >> 56;
    rows.second = rows.second << 8 | bits;
  }
  const auto& codes = GlyphCodes();
  const auto found = codes.find(rows);
  return found == codes.end() ? 0 : found->second;
}

// Averages by area: each source pixel counts by how much of the output pixel it covers. The pixels
// must be a whole mode 13h screen.
std::vector<Rgb8> ScalePicture(const std::vector<std::uint8_t>& pixels, int width, int height) {
  constexpr int sourceWidth = GeometryOf(ScreenMode::vga13h).width,
                sourceHeight = GeometryOf(ScreenMode::vga13h).height;
  const std::vector<Footprint> columns = FootprintsFor(sourceWidth, width);
  const std::vector<Footprint> rows = FootprintsFor(sourceHeight, height);
  std::array<Rgb8, 256> colours;
  for (int i = 0; i < 256; ++i)
    colours[static_cast<std::size_t>(i)] = ColourOf(static_cast<std::uint8_t>(i));
  // Every output pixel's weights add up to sourceWidth x sourceHeight.
  constexpr std::uint32_t total = sourceWidth * sourceHeight;
  std::vector<Rgb8> picture(static_cast<std::size_t>(width * height));
  for (int y = 0; y < height; ++y) {
    const Footprint& rowFootprint = rows[static_cast<std::size_t>(y)];
    for (int x = 0; x < width; ++x) {
      const Footprint& columnFootprint = columns[static_cast<std::size_t>(x)];
      std::uint32_t red = 0, green = 0, blue = 0;
      for (std::size_t j = 0; j < rowFootprint.weights.size(); ++j) {
        const std::uint8_t* line = &pixels[static_cast<std::size_t>(
            (rowFootprint.first + static_cast<int>(j)) * sourceWidth)];
        for (std::size_t i = 0; i < columnFootprint.weights.size(); ++i) {
          const auto weight =
              static_cast<std::uint32_t>(rowFootprint.weights[j] * columnFootprint.weights[i]);
          const Rgb8 colour = colours[line[columnFootprint.first + static_cast<int>(i)]];
          // The sums fit 32 bits: the weights total 320 x 200 = 64000, and 64000 x 255 is about 16
          // million.
          red += weight * colour.red;
          green += weight * colour.green;
          blue += weight * colour.blue;
        }
      }
      // Adding half the total rounds to nearest: half white and half black gives 127.5, stored as
      // 128.
      picture[static_cast<std::size_t>(y * width + x)] = {
          static_cast<std::uint8_t>((red + total / 2) / total),
          static_cast<std::uint8_t>((green + total / 2) / total),
          static_cast<std::uint8_t>((blue + total / 2) / total)};
    }
  }
  return picture;
}

CellGrid ComposeCells(const DisplaySnapshot& snapshot, const TerminalSize& size) {
  CellGrid grid(size.columns, size.rows);
  // The placing functions write only the cells they cover, so the margins keep this black.
  for (Cell& cell : grid.cells) cell = SolidCell(black);
  if (snapshot.mode == ScreenMode::vga12h) PlaceText(snapshot, size, grid);
  if (snapshot.mode == ScreenMode::vga13h) PlacePicture(snapshot, size, grid);
  return grid;
}

}  // namespace nimbrel
