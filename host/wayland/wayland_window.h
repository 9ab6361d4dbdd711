// The program in a window of its own on Wayland: libwayland-client and
// xdg-shell, the picture in shared memory (wl_shm), no GL.
#pragma once

#include <optional>
#include <string_view>

#include "host/common/nimbrel_options.h"
#include "host/tty/tty.h"

namespace nimbrel {

// Whether SDL would open its window on Wayland, given SDL_VIDEODRIVER's value
// and DISPLAY's: SDL tries the drivers that SDL_VIDEODRIVER names in turn
// (X11's and then Wayland's when it names none), and X11's is had where a
// display is named.
bool WaylandBeforeX11(std::string_view sdlVideoDriver, std::string_view x11Display);

// Opens the window and runs the show in it, as RunInWindow does with SDL's
// (host/sdl/window.h): the exit status. Nothing when the window cannot be
// had: no compositor, or one without shared memory, xdg-shell or, where it
// has a seat, decorations of its own (GNOME's leaves them to the client,
// which SDL's window draws); nothing is shown then, and the caller opens
// SDL's.
std::optional<int> RunInWaylandWindow(Terminal& terminal, const NimbrelOptions& options);

}  // namespace nimbrel
