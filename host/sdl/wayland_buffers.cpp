#include "host/sdl/wayland_buffers.h"

#include <cstdint>
#include <cstring>
#include <utility>

#include "host/common/shm_buffers.h"

// Last: Xlib's macros (KeyPress, Status), which SDL_syswm.h brings too,
// would clash with the names above.
#include <SDL_syswm.h>
#include <wayland-client.h>

namespace nimbrel {

namespace {

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t) {
  if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    *static_cast<wl_shm**>(data) =
        static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  }
}

void OnGlobalRemoved(void*, wl_registry*, std::uint32_t) {}

constexpr wl_registry_listener registryListener{OnGlobal, OnGlobalRemoved};

}  // namespace

std::unique_ptr<FrameBuffers> WaylandBuffersFor(SDL_Window* window, std::function<void()> wake) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_WAYLAND ||
      !info.info.wl.display || !info.info.wl.surface) {
    return nullptr;
  }
  wl_display* display = info.info.wl.display;
  // The registry's events on a queue of our own, so that SDL's pump does not
  // see them; the shared memory's, once bound, on SDL's.
  wl_event_queue* queue = wl_display_create_queue(display);
  if (!queue) return nullptr;
  auto* wrapper = static_cast<wl_display*>(wl_proxy_create_wrapper(display));
  wl_shm* shm = nullptr;
  if (wrapper) {
    wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(wrapper), queue);
    wl_registry* registry = wl_display_get_registry(wrapper);
    wl_registry_add_listener(registry, &registryListener, &shm);
    if (wl_display_roundtrip_queue(display, queue) < 0 && shm) {
      wl_shm_destroy(shm);
      shm = nullptr;
    }
    if (shm) wl_proxy_set_queue(reinterpret_cast<wl_proxy*>(shm), nullptr);
    wl_registry_destroy(registry);
    wl_proxy_wrapper_destroy(wrapper);
  }
  wl_event_queue_destroy(queue);
  if (!shm) return nullptr;
  return ShmBuffersFor(display, info.info.wl.surface, shm, std::move(wake));
}

}  // namespace nimbrel
