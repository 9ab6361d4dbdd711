// The window's picture on Wayland in shared memory, with no GL.
//
// SDL keeps the window, its decorations and its keys; the picture goes to
// SDL's own wl_surface in wl_shm buffers of our own, two of them in turn from
// one memfd pool. Each commit damages only the rectangles that changed and
// asks for a frame callback, and the next commit waits for it, so nothing is
// drawn that the compositor would not show. The buffers' events are
// dispatched in SDL's own event pump, on the main thread.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>

#include "host/sdl/presenter.h"

namespace nimbrel {

// Buffers for `window`'s surface, or none where the window is not on
// Wayland or the compositor offers no shared memory (the caller draws with a
// renderer then). `wake` is called, in SDL's event pump, when a buffer can be
// taken again.
std::unique_ptr<FrameBuffers> WaylandBuffersFor(SDL_Window* window, std::function<void()> wake);

}  // namespace nimbrel
