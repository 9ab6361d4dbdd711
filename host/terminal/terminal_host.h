// The program in the terminal it was started from: the same show, the same
// pace and the same keys as in the window, with the display drawn in
// character cells.
#pragma once

#include "host/common/nimbrel_options.h"
#include "host/terminal/cells.h"
#include "host/tty/tty.h"

namespace nimbrel {

// The largest terminal drawn, in cells and in pixels: more than any screen
// shows, and few enough that a frame is at most a few megabytes.
inline constexpr int maxDrawnColumns = 500, maxDrawnRows = 250, maxDrawnPx = 8192;

// The part of a terminal of this size (as the system reports it, the pixels
// 0 if not known) that is drawn: its top left, at most maxDrawnColumns x
// maxDrawnRows, and its size in pixels only where that is at most maxDrawnPx
// each way; the default size where it has none.
TerminalSize DrawnSize(int columns, int rows, int widthPx, int heightPx);

// Runs the show in the terminal, drawing on standard output and reading keys
// through `terminal`, and returns the exit status: the show's, or 1 with one
// line on stderr when the terminal cannot be its screen and keyboard
// (standard output not a terminal, Terminal::NotItsOwn). A hang-up ends the
// process with one line and status 1.
int RunInTerminal(Terminal& terminal, const NimbrelOptions& options);

}  // namespace nimbrel
