// The end of the program when its X display is lost.
#pragma once

namespace nimbrel {

// From now on, a broken connection to the X server (the server gone, the
// client killed with xkill) or an X error (the window destroyed by another
// client) ends the process with one line on stderr and status 1, the
// terminal given back. Without it Xlib prints its own report, six lines for an
// X error, and calls exit(1) under the running show. Call it once SDL's X11
// video is up, so that these handlers are the ones in place.
void EndProgramWhenTheDisplayIsLost();

}  // namespace nimbrel
