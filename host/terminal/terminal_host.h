// The program in the terminal it was started from: the same show, the same
// pace and the same keys as in the window, with the display drawn in
// character cells.
#pragma once

#include "host/nimbrel_options.h"
#include "host/tty/tty.h"

namespace nimbrel {

// Runs the show in the terminal, drawing on standard output and reading keys
// through `terminal`, and returns the exit status: the show's, or 1 with one
// line on stderr when standard output is not a terminal.
int RunInTerminal(Terminal& terminal, const NimbrelOptions& options);

}  // namespace nimbrel
