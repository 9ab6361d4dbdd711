/*
 * Plays the part of a terminal in tests: it reads the bytes written for a screen and keeps the
 * characters, colours and sixel pixels they would leave, so a test can compare the result with
 * what was meant. Bytes enter through Feed, which cuts them into characters, control sequences and
 * sixel images and passes these on to Put, Sequence and Sixel. Those three share the cursor and
 * the current colours, so the order of the bytes matters just as it does on a terminal. Input the
 * decoder does not know is added to a list of problems instead of stopping it. The free functions
 * work out the colours and pictures that tests expect, with the same rounding the decoder applies.
 */
#include "tests/terminal/screen_decoder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <map>
#include <stdexcept>

#include "host/terminal/frame_encoder.h"
#include "tests/support/picture.h"

namespace nimbrel::testing {

namespace {

// Where the colours stand after a reset. The grey foreground differs from full white (255), so
// text written without setting its colour does not pass for white text.
constexpr Rgb8 defaultForeground{192, 192, 192}, defaultBackground{0, 0, 0};

// Splits at semicolons. An empty or unreadable field counts as 0, so the result has at least one
// element and callers may read numbers[0] unchecked: "" gives {0}, and "3;" gives {3, 0}.
std::vector<int> Numbers(std::string_view text) {
  std::vector<int> numbers;
  while (true) {
    const std::size_t end = std::min(text.find(';'), text.size());
    int number = 0;
    std::from_chars(text.data(), text.data() + end, number);
    numbers.push_back(number);
    if (end == text.size()) break;
    text.remove_prefix(end + 1);
  }
  return numbers;
}

// xterm's 8-bit value of a sixel colour's percentage: in 16 bits, then the
// top 8.
std::uint8_t XtermPercent(int percent) {
  // The division comes before the shift: 50 gives 3276750 / 100 = 32767, and its top 8 bits are
  // 127; 100 gives 65535 and so 255.
  return static_cast<std::uint8_t>(percent * 65535 / 100 >> 8);
}

// The first entry of each sixel colour.
std::array<std::uint8_t, 256> FirstEntries() {
  std::array<std::uint8_t, 256> first{};
  for (int i = 0; i < 256; ++i) {
    int j = 0;
    // Ends at j == i at the latest, since an entry equals itself.
    while (!(SixelColourOf(static_cast<std::uint8_t>(j)) ==
             SixelColourOf(static_cast<std::uint8_t>(i)))) {
      ++j;
    }
    first[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(j);
  }
  return first;
}

}  // namespace

// The colour a palette entry has once it has gone through whole percents and back, which may
// differ a little from the entry itself: a component of 170 is 66.7%, sent as 67, and comes back
// as 171.
Rgb8 SixelColourOf(std::uint8_t index) {
  const Rgb8 colour = ColourOf(index);
  // The nearest whole percent, as the terminal is to be told.
  const auto percent = [](std::uint8_t component) {
    return static_cast<int>(std::lround(component * 100.0 / 255.0));
  };
  return {XtermPercent(percent(colour.red)), XtermPercent(percent(colour.green)),
          XtermPercent(percent(colour.blue))};
}

// Turns decoded pixels back into palette entries. Only colours exactly as SixelColourOf gives them
// are found; 255 marks a pixel whose colour none of the entries 0 to 254 has.
IndexedImage AsSixelIndexed(const std::vector<Rgb8>& pixels, int width, int height) {
  IndexedImage image = BlankPicture(width, height);
  image.palette.assign(defaultPalette.begin(), defaultPalette.end());
  auto key = [](Rgb8 c) {
    return std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
  };
  std::map<std::uint32_t, std::uint8_t> entries;
  // Counting down lets the lowest of several entries with one colour be written last and stay, the
  // same choice FirstEntries makes. Pictures from here and from SixelPicture can therefore be
  // compared entry by entry.
  for (int entry = 254; entry >= 0; --entry) {
    entries[key(SixelColourOf(static_cast<std::uint8_t>(entry)))] =
        static_cast<std::uint8_t>(entry);
  }
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    const auto found = entries.find(key(pixels[i]));
    image.pixels[i] = found == entries.end() ? 255 : found->second;
  }
  return image;
}

// The picture expected on the terminal for a 320 x 200 source. Each pixel is replaced by the first
// entry that looks the same, because entries of equal colour can't be told apart once drawn.
IndexedImage SixelPicture(const std::vector<std::uint8_t>& pixels, const SixelLayout& layout) {
  // 4:3: 320 x 240 terminal pixels at scale 1.
  IndexedImage image = BlankPicture(320 * layout.scale, 240 * layout.scale);
  image.palette.assign(defaultPalette.begin(), defaultPalette.end());
  const std::array<std::uint8_t, 256> first = FirstEntries();
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Six output rows, times the scale, show five source rows. At scale 1, rows 0 to 6 take
      // source rows 0, 0, 1, 2, 3, 4, 5, and the last, 239, takes 1195 / 6 = 199. The division
      // must be done before multiplying by 320, so that the product is the start of a whole row.
      image.pixels[static_cast<std::size_t>(y * image.width + x)] =
          first[pixels[static_cast<std::size_t>(y * 5 / (6 * layout.scale) * 320 +
                                                x / layout.scale)]];
    }
  }
  return image;
}

// The index must be from 16 to 255, as the 16 system colours below have no place in this formula.
// From 232 on it is a ramp of greys from 8 to 238 in steps of 10; below that, a 6 x 6 x 6 cube
// with blue changing fastest. Index 59 is 43 in the cube, digits 1, 1, 1, and so (95, 95, 95).
Rgb8 XtermColour(int index) {
  if (index >= 232) {
    const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return {grey, grey, grey};
  }
  constexpr int levels[6] = {0, 95, 135, 175, 215, 255};
  const int cube = index - 16;
  return {static_cast<std::uint8_t>(levels[cube / 36]),
          static_cast<std::uint8_t>(levels[cube / 6 % 6]),
          static_cast<std::uint8_t>(levels[cube % 6])};
}

ScreenDecoder::ScreenDecoder(int columns, int rows, int cellWidthPx, int cellHeightPx)
    : screen_(columns, rows),
      cellWidthPx_(cellWidthPx),
      cellHeightPx_(cellHeightPx),
      pixels_(static_cast<std::size_t>(columns * cellWidthPx * rows * cellHeightPx)) {
  for (Cell& cell : screen_.cells) cell = {U' ', defaultForeground, defaultBackground};
}

// Input may be cut anywhere, even inside a character or a sequence. Each break leaves the position
// at the start of the unfinished item, so it stays in pending_ and is read again from its start
// once more bytes arrive.
void ScreenDecoder::Feed(std::string_view bytes) {
  pending_ += bytes;
  std::size_t at = 0;
  while (at < pending_.size()) {
    const auto lead = static_cast<unsigned char>(pending_[at]);
    if (lead == 0x1b) {
      if (at + 1 >= pending_.size()) break;
      if (pending_[at + 1] == 'P') {
        // A sixel image is handled only once its terminator, ESC and backslash, is here; the two
        // bytes at each end are not passed on.
        const std::size_t end = pending_.find("\x1b\\", at + 2);
        if (end == std::string::npos) break;
        Sixel(std::string_view(pending_).substr(at + 2, end - at - 2));
        at = end + 2;
        continue;
      }
      if (pending_[at + 1] != '[') {
        problems_.push_back("ESC " + std::string(1, pending_[at + 1]));
        at += 2;
        continue;
      }
      std::size_t end = at + 2;
      // Parameters run until the first byte from 0x40 to 0x7e, which names the command. It is
      // passed on as the last byte: for ESC [ 3;6H, Sequence gets "3;6H".
      while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7e)) {
        ++end;
      }
      if (end >= pending_.size()) break;
      Sequence(std::string_view(pending_).substr(at + 2, end - at - 1));
      at = end + 1;
      continue;
    }
    // The lead byte of UTF-8 tells the length and holds the top bits, and each further byte adds
    // six. E2 96 80 gives 2, then 0x96, then 0x2580, the upper half block.
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    if (at + length > pending_.size()) break;
    char32_t code = length == 1   ? lead
                    : length == 2 ? lead & 0x1F
                    : length == 3 ? lead & 0x0F
                                  : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i) {
      code = code << 6 | (static_cast<unsigned char>(pending_[at + i]) & 0x3F);
    }
    at += length;
    if (code < 0x20) {
      problems_.push_back("control code " + std::to_string(code));
      continue;
    }
    Put(code);
  }
  pending_.erase(0, at);
}

// Carries out one control sequence, given without its ESC [ and with its final byte, so it must
// not be empty. Sequences starting with a question mark switch modes and are dealt with first, as
// their parameters are no plain list of numbers.
void ScreenDecoder::Sequence(std::string_view sequence) {
  const char final = sequence.back();
  std::string_view parameters = sequence.substr(0, sequence.size() - 1);
  if (!parameters.empty() && parameters.front() == '?') {
    const std::string_view mode = parameters.substr(1);
    const bool set = final == 'h';
    if (final != 'h' && final != 'l') {
      problems_.push_back("CSI " + std::string(sequence));
    } else if (mode == "2026") {
      // As kitty does, an end without a beginning is reported.
      if (!set && framesEnded_ == framesBegun_) {
        problems_.push_back("end of synchronized output that never began");
      } else {
        (set ? framesBegun_ : framesEnded_)++;
      }
    } else if (mode == "25") {
      cursorShown_ = set;
    } else if (mode == "7") {
      autowrap_ = set;
    } else {
      problems_.push_back("CSI " + std::string(sequence));
    }
    return;
  }
  const std::vector<int> numbers = Numbers(parameters);
  switch (final) {
    case 'H':
      // Positions count from 1, row first, and a missing or zero number means 1; anything beyond
      // the screen stops at its edge. "3;6H" goes to row 2, column 5 counted from 0.
      row_ = std::clamp((numbers.size() > 0 && numbers[0] > 0 ? numbers[0] : 1) - 1, 0,
                        screen_.rows - 1);
      column_ = std::clamp((numbers.size() > 1 && numbers[1] > 0 ? numbers[1] : 1) - 1, 0,
                           screen_.columns - 1);
      break;
    case 'C':
      column_ = std::min(screen_.columns - 1, column_ + std::max(1, numbers[0]));
      break;
    case 'J':
      if (numbers[0] != 2) problems_.push_back("CSI " + std::string(sequence));
      // Cells are cleared to the colours in force, not to the defaults, so a colour set before
      // clearing shows on the whole screen.
      for (Cell& cell : screen_.cells) cell = {U' ', foreground_, background_};
      std::fill(pixels_.begin(), pixels_.end(), defaultBackground);
      // Empty bounds: any pixel drawn next is below the one pair and above the other, so the first
      // sets all four. A right edge of -1 tells SixelArea that there is no image.
      sixelLeftPx_ = sixelTopPx_ = 1 << 30;
      sixelRightPx_ = sixelBottomPx_ = -1;
      break;
    case 'K': {
      // To the end of the row: its cells, and the pixels of sixel images on them.
      if (numbers[0] != 0) problems_.push_back("CSI " + std::string(sequence));
      for (int column = column_; column < screen_.columns; ++column) {
        screen_.At(column, row_) = {U' ', foreground_, background_};
      }
      const int widthPx = screen_.columns * cellWidthPx_;
      for (int y = row_ * cellHeightPx_; y < (row_ + 1) * cellHeightPx_; ++y) {
        // One pixel row at a time, from the cursor's column to the right edge, so that images to
        // the left of the cursor keep their pixels.
        std::fill_n(pixels_.begin() + y * widthPx + column_ * cellWidthPx_,
                    (screen_.columns - column_) * cellWidthPx_, defaultBackground);
      }
      break;
    }
    case 'm':
      Colours(parameters);
      break;
    default:
      problems_.push_back("CSI " + std::string(sequence));
  }
}

// Draws one image with its top left corner at the cursor's cell. The colour registers are made
// anew for each call, so an image must define the colours it uses and can't rely on those of an
// earlier one.
void ScreenDecoder::Sixel(std::string_view sequence) {
  // "9;1q": square pixels, and nothing drawn where no bit is set.
  if (!sequence.starts_with("9;1q")) {
    problems_.push_back("DCS " + std::string(sequence.substr(0, 10)));
    return;
  }
  ++sixelImages_;
  const int widthPx = screen_.columns * cellWidthPx_, heightPx = screen_.rows * cellHeightPx_;
  const int left = column_ * cellWidthPx_, top = row_ * cellHeightPx_;
  std::vector<Rgb8> registers(256);
  int x = 0, band = 0, colour = 0;
  std::size_t at = 4;
  // The numbers after an introducer.
  auto numbers = [&] {
    const std::size_t end = sequence.find_first_not_of("0123456789;", at);
    const std::vector<int> found =
        Numbers(sequence.substr(at, (end == std::string_view::npos ? sequence.size() : end) - at));
    at = end == std::string_view::npos ? sequence.size() : end;
    return found;
  };
  // Draws a column of six pixels count times and moves right. The lowest bit is the top pixel: '@'
  // minus '?' is 1, the top pixel alone, and '~' gives 63, all six. Clear bits leave the pixel as
  // it was, which lets several colours be laid over one band. A set bit outside the screen is
  // reported once and ends the run.
  auto draw = [&](int bits, int count) {
    for (int i = 0; i < count; ++i, ++x) {
      for (int bit = 0; bit < 6; ++bit) {
        const int px = left + x, py = top + 6 * band + bit;
        if (((bits >> bit) & 1) == 0) continue;
        if (px >= widthPx || py >= heightPx) {
          problems_.push_back("a sixel outside the screen");
          return;
        }
        pixels_[static_cast<std::size_t>(py * widthPx + px)] =
            registers[static_cast<std::size_t>(colour)];
        sixelLeftPx_ = std::min(sixelLeftPx_, px);
        sixelRightPx_ = std::max(sixelRightPx_, px);
        sixelTopPx_ = std::min(sixelTopPx_, py);
        sixelBottomPx_ = std::max(sixelBottomPx_, py);
      }
    }
  };
  while (at < sequence.size()) {
    const char c = sequence[at++];
    if (c == '"') {
      numbers();  // the raster attributes
    } else if (c == '#') {
      const std::vector<int> n = numbers();
      colour = std::clamp(n[0], 0, 255);
      // Five numbers with a 2 in second place define the register in percents of red, green and
      // blue; a single number only selects it. Either way it is the colour drawn with from here
      // on.
      if (n.size() == 5 && n[1] == 2) {
        registers[static_cast<std::size_t>(colour)] = {XtermPercent(n[2]), XtermPercent(n[3]),
                                                       XtermPercent(n[4])};
      } else if (n.size() != 1) {
        problems_.push_back("sixel colour #" + std::to_string(n[0]));
      }
    } else if (c == '!') {
      const int count = numbers()[0];
      if (at < sequence.size()) draw(sequence[at++] - '?', count);
    } else if (c == '$') {
      // Back to the left edge in the same band, for the next colour's pixels; '-' below goes on to
      // the next six rows.
      x = 0;
    } else if (c == '-') {
      x = 0;
      ++band;
    } else if (c >= '?' && c <= '~') {
      draw(c - '?', 1);
    } else {
      problems_.push_back("sixel byte " + std::to_string(c));
      return;
    }
  }
  // As xterm leaves it: the first column of the row below the image.
  column_ = 0;
  // With cells 20 pixels high and an image from the top of the screen whose last band is 3, the
  // last pixel row is 23, in row 1, and the cursor goes to row 2. The maximum avoids dividing by
  // zero where cells have no pixel size.
  row_ = std::min(screen_.rows - 1, (top + 6 * band + 5) / std::max(1, cellHeightPx_) + 1);
}

// The smallest rectangle around the pixels drawn by sixels since the screen was last cleared as a
// whole. Clearing to the end of a row does not shrink it.
ScreenDecoder::PixelArea ScreenDecoder::SixelArea() const {
  if (sixelRightPx_ < 0) return {};
  return {sixelLeftPx_, sixelTopPx_, sixelRightPx_ + 1 - sixelLeftPx_,
          sixelBottomPx_ + 1 - sixelTopPx_};
}

// Row by row from the top left. The rectangle must lie within the screen, as nothing here clips
// it.
std::vector<Rgb8> ScreenDecoder::Pixels(int leftPx, int topPx, int widthPx, int heightPx) const {
  std::vector<Rgb8> pixels;
  const int screenWidthPx = screen_.columns * cellWidthPx_;
  for (int y = topPx; y < topPx + heightPx; ++y) {
    for (int x = leftPx; x < leftPx + widthPx; ++x) {
      pixels.push_back(pixels_[static_cast<std::size_t>(y * screenWidthPx + x)]);
    }
  }
  return pixels;
}

// Applies colour settings from left to right. Empty parameters read as a single 0 and so reset
// both colours. On an unknown code the rest is dropped, but what came before it stays in force.
void ScreenDecoder::Colours(std::string_view parameters) {
  const std::vector<int> numbers = Numbers(parameters);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const int code = numbers[i];
    if (code == 0) {
      foreground_ = defaultForeground;
      background_ = defaultBackground;
    } else if (code == 39) {
      foreground_ = defaultForeground;
    } else if (code == 49) {
      background_ = defaultBackground;
    } else if ((code == 38 || code == 48) && i + 1 < numbers.size()) {
      Rgb8 colour{};
      if (numbers[i + 1] == 2 && i + 4 < numbers.size()) {
        colour = {static_cast<std::uint8_t>(numbers[i + 2]),
                  static_cast<std::uint8_t>(numbers[i + 3]),
                  static_cast<std::uint8_t>(numbers[i + 4])};
        // Skips the four numbers used, and the loop's own step then reaches the next code: in
        // "38;2;100;100;100;48;2;20;20;20" it goes from place 0 to place 5, the 48.
        i += 4;
      } else if (numbers[i + 1] == 5 && i + 2 < numbers.size()) {
        colour = XtermColour(numbers[i + 2]);
        i += 2;
      } else {
        problems_.push_back("SGR " + std::string(parameters));
        return;
      }
      (code == 38 ? foreground_ : background_) = colour;
    } else {
      problems_.push_back("SGR " + std::string(parameters));
      return;
    }
  }
}

// Writes one cell in the current colours and moves right. In the last column the cursor stays, as
// with autowrap off; with autowrap on a terminal would wrap there, so that is reported as a
// problem.
void ScreenDecoder::Put(char32_t character) {
  screen_.At(column_, row_) = {character, foreground_, background_};
  if (column_ < screen_.columns - 1) {
    ++column_;
  } else if (autowrap_) {
    problems_.push_back("a character in the last column with autowrap on");
  }
}

// Reads each cell as two pixels, one above the other. Rows of the rectangle count in half cells: y
// = 7 is the lower half of cell row 3. A glyph other than a space or a block throws, so text left
// inside a picture can't go unnoticed.
std::vector<Rgb8> HalfBlockPixels(const CellGrid& screen, const HalfBlockRect& rect) {
  std::vector<Rgb8> pixels;
  pixels.reserve(static_cast<std::size_t>(rect.width * rect.height));
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    for (int x = rect.left; x < rect.left + rect.width; ++x) {
      const Cell& cell = screen.At(x, y / 2);
      const bool upper = y % 2 == 0;
      switch (cell.glyph) {
        case U' ':
          pixels.push_back(cell.background);
          break;
        case U'\u2588':
          pixels.push_back(cell.foreground);
          break;
        case U'\u2580':
          pixels.push_back(upper ? cell.foreground : cell.background);
          break;
        case U'\u2584':
          pixels.push_back(upper ? cell.background : cell.foreground);
          break;
        default:
          throw std::runtime_error("not a picture cell at column " + std::to_string(x) + ", row " +
                                   std::to_string(y / 2));
      }
    }
  }
  return pixels;
}

// The same look can be written in several ways, such as a lower half block in place of an upper
// one with its colours swapped. Each is brought to the one form that SolidCell and HalfBlockCell
// build, so that grids can be compared with ==. Cells with other glyphs are left as they are.
CellGrid ScreenDecoder::Appearance() const {
  CellGrid grid = screen_;
  for (Cell& cell : grid.cells) {
    if (cell.glyph == U' ')
      cell = SolidCell(cell.background);
    else if (cell.glyph == U'\u2588')
      cell = SolidCell(cell.foreground);
    else if (cell.glyph == U'\u2584')
      cell = HalfBlockCell(cell.background, cell.foreground);
    else if (cell.glyph == upperHalfBlock)
      cell = HalfBlockCell(cell.foreground, cell.background);
  }
  return grid;
}

std::string ScreenDecoder::RowText(int row) const {
  std::string text;
  for (int column = 0; column < screen_.columns; ++column) {
    AppendUtf8(screen_.At(column, row).glyph, text);
  }
  // Drops the spaces at the end. In a row of nothing but spaces the search gives npos, and adding
  // 1 wraps to 0, so the whole text is erased.
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

}  // namespace nimbrel::testing
