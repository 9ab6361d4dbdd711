/*
 * Turns a grid of cells into the escape sequences and UTF-8 text that bring a terminal from the
 * last frame to the next one. Encode compares the new grid with the one it kept, and for each cell
 * that differs moves the cursor, sets the colours and writes the glyph. The encoder tracks the
 * terminal's cursor and colours to leave out sequences that would change nothing, so its output
 * must reach the terminal complete and in order; after anything else has drawn there, Forget has
 * to come before the next Encode.
 */
#include "host/terminal/frame_encoder.h"

#include <array>
#include <cstdlib>

namespace nimbrel {

namespace {

constexpr char32_t lowerHalfBlock = U'\u2584';

// Terminals that take 256 colours but not 24-bit ones; a TERM that begins
// with one of these names.
constexpr std::array<std::string_view, 7> terminalsWithout24Bit = {
    "linux", "vt100", "vt220", "ansi", "cons25", "rxvt-unicode", "Eterm"};

constexpr std::array<int, 6> cubeLevels = {0, 95, 135, 175, 215, 255};

int Distance(Rgb8 a, int red, int green, int blue) {
  const int dr = a.red - red, dg = a.green - green, db = a.blue - blue;
  return dr * dr + dg * dg + db * db;
}

// A tie keeps the lower step: 115 is 20 away from both 95 and 135 and gives step 1. Choosing each
// channel by itself still finds the nearest cube colour, because Distance adds up the channels
// separately.
int NearestCubeStep(int value) {
  int best = 0;
  for (int i = 1; i < 6; ++i) {
    if (std::abs(cubeLevels[static_cast<std::size_t>(i)] - value) <
        std::abs(cubeLevels[static_cast<std::size_t>(best)] - value)) {
      best = i;
    }
  }
  return best;
}

}  // namespace

void AppendNumber(int number, std::string& out) {
  out += std::to_string(number);
}

void AppendCursorMove(int row, int column, std::string& out) {
  out += "\x1b[";
  AppendNumber(row + 1, out);
  out += ';';
  AppendNumber(column + 1, out);
  out += 'H';
}

// COLORTERM decides first; then TERM is matched by prefix, so "rxvt-unicode-256color" gets the
// palette. An empty or unlisted TERM gets 24-bit colour.
ColourDepth ColourDepthFor(std::string_view term, std::string_view colorTerm) {
  if (colorTerm == "truecolor" || colorTerm == "24bit") return ColourDepth::trueColour;
  for (const std::string_view name : terminalsWithout24Bit) {
    if (term.substr(0, name.size()) == name) return ColourDepth::palette256;
  }
  return ColourDepth::trueColour;
}

// Takes the nearer of the best cube colour and the best grey, the cube on a tie. For 100, 100, 100
// the cube offers 95 (distance 75) and the ramp 98 (k = 9, distance 12), so the result is 241.
int Palette256Index(Rgb8 colour) {
  const int r = NearestCubeStep(colour.red), g = NearestCubeStep(colour.green),
            b = NearestCubeStep(colour.blue);
  const int cubeIndex = 16 + 36 * r + 6 * g + b;
  const int cubeDistance =
      Distance(colour, cubeLevels[static_cast<std::size_t>(r)],
               cubeLevels[static_cast<std::size_t>(g)], cubeLevels[static_cast<std::size_t>(b)]);
  // The grey ramp: 232 + k is 8 + 10k.
  const int mean = (colour.red + colour.green + colour.blue) / 3;
  const int k = std::min(23, std::max(0, (mean - 8 + 5) / 10));
  const int grey = 8 + 10 * k;
  return Distance(colour, grey, grey, grey) < cubeDistance ? 232 + k : cubeIndex;
}

void AppendUtf8(char32_t character, std::string& out) {
  const auto code = static_cast<std::uint32_t>(character);
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | code >> 6);
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | code >> 12);
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | code >> 18);
    out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

void FrameEncoder::Forget() {
  known_ = false;
  foreground_.reset();
  background_.reset();
  cursorColumn_ = cursorRow_ = -1;
}

std::string FrameEncoder::Encode(const CellGrid& next, std::string_view overlay) {
  const bool everything = !known_ || shown_.columns != next.columns || shown_.rows != next.rows;
  columns_ = next.columns;
  std::string out;
  if (everything) {
    out = "\x1b[0m\x1b[2J";
    // The reset sequence has put the terminal back to its default colours, so the tracked ones no
    // longer hold.
    foreground_.reset();
    background_.reset();
  }
  for (int row = 0; row < next.rows; ++row) {
    for (int column = 0; column < next.columns; ++column) {
      const Cell& cell = next.At(column, row);
      if (!everything && shown_.At(column, row) == cell) continue;
      MoveTo(column, row, out);
      WriteCell(cell, out);
    }
  }
  shown_ = next;
  known_ = true;
  if (!overlay.empty()) {
    // The overlay may move the cursor but must leave the colours as they were, since foreground_
    // and background_ are kept.
    out += overlay;
    cursorColumn_ = cursorRow_ = -1;  // where the picture left it
  }
  if (out.empty() || !synchronizedOutput_) return out;
  // Terminals that know this mode hold back drawing until the closing sequence, so no half-drawn
  // frame shows.
  return "\x1b[?2026h" + out + "\x1b[?2026l";
}

void FrameEncoder::MoveTo(int column, int row, std::string& out) {
  if (row == cursorRow_ && column == cursorColumn_) return;
  if (row == cursorRow_ && column > cursorColumn_ && cursorColumn_ >= 0) {
    const int gap = column - cursorColumn_;
    out += "\x1b[";
    // A missing count means 1.
    if (gap > 1) AppendNumber(gap, out);
    out += 'C';
  } else {
    AppendCursorMove(row, column, out);
  }
  cursorColumn_ = column;
  cursorRow_ = row;
}

void FrameEncoder::AppendColour(bool foreground, Rgb8 colour, std::string& out) const {
  out += foreground ? "38;" : "48;";
  if (depth_ == ColourDepth::palette256) {
    out += "5;";
    AppendNumber(Palette256Index(colour), out);
    return;
  }
  out += "2;";
  AppendNumber(colour.red, out);
  out += ';';
  AppendNumber(colour.green, out);
  out += ';';
  AppendNumber(colour.blue, out);
}

// An empty optional means that the colour does not matter for the cell, and the terminal keeps the
// one it has.
void FrameEncoder::SetColours(std::optional<Rgb8> foreground, std::optional<Rgb8> background,
                              std::string& out) {
  const bool setForeground = foreground && foreground != foreground_;
  const bool setBackground = background && background != background_;
  if (!setForeground && !setBackground) return;
  out += "\x1b[";
  if (setForeground) AppendColour(true, *foreground, out);
  if (setForeground && setBackground) out += ';';
  if (setBackground) AppendColour(false, *background, out);
  out += 'm';
  if (setForeground) foreground_ = foreground;
  if (setBackground) background_ = background;
}

void FrameEncoder::WriteCell(const Cell& cell, std::string& out) {
  char32_t glyph = cell.glyph;
  // A cell of one colour is always a space, never a full block: text
  // screens that follow keep only spaces between their words.
  if (glyph == U' ' && cell.foreground == cell.background) {
    SetColours(std::nullopt, cell.background, out);
  } else if (glyph == upperHalfBlock && foreground_ == cell.background &&
             background_ == cell.foreground) {
    // The colours in force are this cell's swapped, so the opposite half block looks the same
    // without a colour sequence.
    glyph = lowerHalfBlock;
  } else {
    SetColours(cell.foreground, cell.background, out);
  }
  AppendUtf8(glyph, out);
  // At the last column the count stays put, and the next row is then reached by an absolute move.
  if (cursorColumn_ < columns_ - 1) ++cursorColumn_;
}

}  // namespace nimbrel
