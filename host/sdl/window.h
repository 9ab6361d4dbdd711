// The program in a window: the show on a thread of its own, SDL on this one.
#pragma once

#include "host/nimbrel_options.h"
#include "host/tty/tty.h"

namespace nimbrel {

// Opens the window and runs the show in it, with the terminal as the
// start-up text mode and a second keyboard. Returns the exit status: the
// show's when it ends, 1 when no window can be had (one line on stderr says
// why). Where no display can be reached and standard input and output are a
// terminal, the show runs in the terminal instead (RunInTerminal). Closing
// the window ends the process at once, with status 0.
int RunInWindow(Terminal& terminal, const NimbrelOptions& options);

}  // namespace nimbrel
