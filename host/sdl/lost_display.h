// The end of the program when its display is lost: the X server or the
// Wayland compositor gone.
#pragma once

#include <SDL.h>

namespace nimbrel {

// From now on, a broken connection to the X server (the server gone, the
// client killed with xkill) or an X error about the program's own resources
// (the window destroyed by another client) ends the process with one line on
// stderr and status 1, the terminal given back; an X error about another
// client's window is let go. Without it Xlib prints its own report, six lines
// for an X error, and calls exit(1) under the running show. Call it once
// SDL's X11 video is up, so that these handlers are the ones in place.
void EndProgramWhenTheDisplayIsLost();

// SDL's Wayland driver turns a broken connection to the compositor into
// SDL_QUIT, as if the user had asked to quit. Called at SDL_QUIT: where the
// connection of `window` broke, ends the process as above; else returns.
void EndProgramIfTheCompositorIsLost(SDL_Window* window);

}  // namespace nimbrel
