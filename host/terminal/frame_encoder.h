// Cell grids as the bytes that draw them in a terminal.
//
// The encoder remembers what the terminal shows and writes only the cells
// that differ from it: a cursor move where the next changed cell is not the
// next one along, colours only where they change (the terminal keeps them
// from one frame to the next), and the cell's character in UTF-8. A cell of
// one colour is a space on that background; a half block whose colours stand
// the other way round is written as the lower half block. Each frame goes inside
// synchronized output (CSI ? 2026 h ... l) unless the terminal said it lacks
// it. Autowrap is off, so a character in the last column leaves the cursor
// there. A frame that draws everything first clears the screen, which also
// removes any sixel picture from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/terminal/cells.h"

namespace nimbrel {

enum class ColourDepth { trueColour, palette256 };

// 24-bit colour unless TERM names a terminal known to lack it; COLORTERM
// "truecolor" or "24bit" always means 24-bit colour.
ColourDepth ColourDepthFor(std::string_view term, std::string_view colorTerm);

// The entry of xterm's 256-colour palette nearest a colour, among the colour
// cube and the grey ramp (16 to 255; the first 16 are the user's own).
int Palette256Index(Rgb8 colour);

// Pieces of the bytes the terminal host writes, for the cells and the
// sixel pictures alike: a character in UTF-8, a number in decimal, and the
// cursor move to a cell (both from 0).
void AppendUtf8(char32_t character, std::string& out);
void AppendNumber(int number, std::string& out);
void AppendCursorMove(int row, int column, std::string& out);

class FrameEncoder {
 public:
  FrameEncoder(ColourDepth depth, bool synchronizedOutput)
      : depth_(depth), synchronizedOutput_(synchronizedOutput) {}

  // The bytes that make the terminal show `next` and then `overlay` (sixel
  // pictures, each with its own cursor move), empty when there is nothing
  // to write. Everything is drawn when the terminal's content is not known.
  std::string Encode(const CellGrid& next, std::string_view overlay = {});

  // Whether each frame is inside synchronized output.
  bool Synchronized() const { return synchronizedOutput_; }

  // The terminal's content, cursor and colours are no longer known (a resize,
  // another program wrote to it).
  void Forget();

 private:
  void MoveTo(int column, int row, std::string& out);
  void SetColours(std::optional<Rgb8> foreground, std::optional<Rgb8> background, std::string& out);
  void AppendColour(bool foreground, Rgb8 colour, std::string& out) const;
  void WriteCell(const Cell& cell, std::string& out);

  ColourDepth depth_;
  bool synchronizedOutput_;
  CellGrid shown_;
  int columns_ = 0;  // of the frame being encoded
  bool known_ = false;
  std::optional<Rgb8> foreground_, background_;
  int cursorColumn_ = -1, cursorRow_ = -1;  // -1: not known
};

}  // namespace nimbrel
