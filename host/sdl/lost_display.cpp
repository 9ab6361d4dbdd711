#include "host/sdl/lost_display.h"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "host/tty/window_terminal.h"

// Last: Xlib's macros (KeyPress, Status), which SDL_syswm.h brings too,
// would clash with the names above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
// The client's resource base and mask, which Xlib.h keeps private.
#include <X11/Xlibint.h>
#include <wayland-client.h>

namespace nimbrel {

namespace {

int OnIoError(::Display*) {
  EndWithLostDisplay("the connection to the X server broke");
}

// Whether the error is about a resource that is not this client's: a window
// another client named (a drag and drop's source) that is gone or never
// was, or an atom it sent. Such an error says nothing of the connection,
// and the program goes on. A client's resources carry its resource base in
// the bits outside the mask.
bool AboutAResourceNotOurs(::Display* display, const XErrorEvent& error) {
  switch (error.error_code) {
    case BadAtom:
      return true;
    case BadWindow:
    case BadPixmap:
    case BadCursor:
    case BadFont:
    case BadDrawable:
    case BadColor:
    case BadGC:
      return (error.resourceid & ~display->resource_mask) != display->resource_base;
    default:
      return false;
  }
}

int OnError(::Display* display, XErrorEvent* error) {
  if (AboutAResourceNotOurs(display, *error)) return 0;
  std::array<char, 160> text{};
  XGetErrorText(display, error->error_code, text.data(), static_cast<int>(text.size()));
  std::array<char, 200> reason{};
  std::snprintf(reason.data(), reason.size(), "X error %s", text.data());
  EndWithLostDisplay(reason.data());
}

}  // namespace

void EndProgramWhenTheDisplayIsLost() {
  XSetIOErrorHandler(OnIoError);
  XSetErrorHandler(OnError);
}

void EndProgramIfTheCompositorIsLost(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!window || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_WAYLAND) {
    return;
  }
  // Once the connection has broken, every request fails with this error.
  if (wl_display_get_error(info.info.wl.display) != 0) {
    EndWithLostDisplay("the connection to the Wayland compositor broke");
  }
}

}  // namespace nimbrel
