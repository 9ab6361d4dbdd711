// The program in a window: the show on a thread of its own, SDL on this one.
#pragma once

#include <string>
#include <variant>

#include "host/common/nimbrel_options.h"
#include "host/tty/tty.h"

namespace nimbrel {

// Why no display could be reached: SDL's video would not start, or it found
// neither an X server nor a Wayland compositor.
struct NoDisplay {
  std::string reason;
};

// Opens the window and runs the show in it, with the terminal as the
// start-up text mode and a second keyboard. Returns the exit status: the
// show's when it ends, 1 when the window cannot be made (one line on stderr
// says why); or NoDisplay, with nothing shown and nothing written, so that
// the caller may show the demo elsewhere. Closing the window ends the
// process at once, with status 0.
std::variant<int, NoDisplay> RunInWindow(Terminal& terminal, const NimbrelOptions& options);

}  // namespace nimbrel
