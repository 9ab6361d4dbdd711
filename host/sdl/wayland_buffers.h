// The window's picture on Wayland in shared memory, with no GL.
//
// Where the window of our own cannot be had (host/wayland: a compositor that
// leaves decorations to the client), SDL keeps the window, its decorations
// and its keys; the picture goes to SDL's own wl_surface in wl_shm buffers of
// our own (host/common/shm_buffers.h), whose events are dispatched in SDL's
// own event pump, on the main thread.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>

#include "host/common/frame_buffers.h"

namespace nimbrel {

// Buffers for `window`'s surface, or none where the window is not on
// Wayland or the compositor offers no shared memory (the caller draws with a
// renderer then). `wake` is called, in SDL's event pump, when a buffer can be
// taken again.
std::unique_ptr<FrameBuffers> WaylandBuffersFor(SDL_Window* window, std::function<void()> wake);

}  // namespace nimbrel
