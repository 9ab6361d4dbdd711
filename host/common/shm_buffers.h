// The picture's buffers on Wayland in shared memory (wl_shm), with no GL:
// what the window of our own (host/wayland) and the one of SDL's (host/sdl)
// share.
//
// Two buffers in turn from one memfd pool, made anew when the output's size
// changes. Each commit damages only the rectangles that changed and asks for
// a frame callback, and the next commit waits for it, so nothing is drawn
// that the compositor would not show. The buffers' events come on the
// surface's event queue, dispatched by whoever owns it, on the thread that
// presents.
#pragma once

#include <functional>
#include <memory>

#include "host/common/frame_buffers.h"

struct wl_display;
struct wl_surface;
struct wl_shm;

namespace nimbrel {

// Buffers for `surface`, which take `shm` over (destroyed with them). `wake`
// is called, in the event dispatch, when a buffer can be taken again.
std::unique_ptr<FrameBuffers> ShmBuffersFor(wl_display* display, wl_surface* surface, wl_shm* shm,
                                            std::function<void()> wake);

}  // namespace nimbrel
