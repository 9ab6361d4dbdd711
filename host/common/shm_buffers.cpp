/*
 * Hands out two shared-memory pixel buffers in turn and commits them to a Wayland surface. A
 * caller asks Ready, draws into what Take gives and passes it on with Show; Take makes the memory
 * anew when the size differs. A buffer is busy from Show until the compositor releases it, and a
 * pending frame callback holds back the next Take. The two listeners clear these states during
 * event dispatch and call wake_ once Ready holds again.
 */
#include "host/common/shm_buffers.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <array>
#include <cstdint>
#include <limits>
#include <utility>

namespace nimbrel {

namespace {

// Two buffers: one shown, the other drawn.
constexpr std::size_t bufferCount = 2;

class ShmBuffers final : public FrameBuffers {
 public:
  ShmBuffers(wl_display* display, wl_surface* surface, wl_shm* shm, std::function<void()> wake)
      : display_(display), surface_(surface), shm_(shm), wake_(std::move(wake)) {}
  // The pending callback and the buffers carry this object as listener data, so they are destroyed
  // with it and no later event can reach it.
  ~ShmBuffers() override {
    if (frame_) wl_callback_destroy(frame_);
    Release();
    wl_shm_destroy(shm_);
  }
  ShmBuffers(const ShmBuffers&) = delete;
  ShmBuffers& operator=(const ShmBuffers&) = delete;

  bool Ready() const override {
    if (frame_) return false;
    for (const Slot& slot : slots_) {
      // A slot with no buffer counts as ready, since Take makes the buffers. That is also the
      // state after a failed Make, so the next Take tries again.
      if (!slot.buffer || !slot.busy) return true;
    }
    return false;
  }

  std::optional<Buffer> Take(int width, int height) override {
    if (!Ready()) return std::nullopt;
    // Make empties both slots, so after a change of size the loop finds slot 0 free even if the
    // compositor still holds an old buffer.
    if ((width != width_ || height != height_) && !Make(width, height)) return std::nullopt;
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      Slot& slot = slots_[i];
      if (slot.busy) continue;
      taken_ = static_cast<int>(i);
      const bool fresh = std::exchange(slot.fresh, false);
      // The second buffer starts one buffer's size into the mapping: at 640 x 400, 640 * 400 * 4 =
      // 1,024,000 bytes in, with rows of 2560 bytes.
      return Buffer{memory_ + i * BufferBytes(), width_ * 4, taken_, fresh};
    }
    return std::nullopt;
  }

  bool Show(const std::vector<PixelRect>& damage) override {
    // Show needs a Take before it, and uses it up: a second Show in a row commits nothing.
    if (taken_ < 0) return false;
    Slot& slot = slots_[static_cast<std::size_t>(taken_)];
    taken_ = -1;
    wl_surface_attach(surface_, slot.buffer, 0, 0);
    // damage_buffer (version 4) is in the buffer's pixels; before it, the
    // damage is in the surface's units, and the whole surface is said.
    if (wl_proxy_get_version(reinterpret_cast<wl_proxy*>(surface_)) >=
        WL_SURFACE_DAMAGE_BUFFER_SINCE_VERSION) {
      for (const PixelRect& rect : damage) {
        wl_surface_damage_buffer(surface_, rect.x, rect.y, rect.w, rect.h);
      }
    } else {
      wl_surface_damage(surface_, 0, 0, std::numeric_limits<std::int32_t>::max(),
                        std::numeric_limits<std::int32_t>::max());
    }
    // Asked for before the commit, because the callback is part of the state that the commit
    // applies. From here Ready is false until OnFrameDone.
    frame_ = wl_surface_frame(surface_);
    wl_callback_add_listener(frame_, &frameListener, this);
    slot.busy = true;
    wl_surface_commit(surface_);
    wl_display_flush(display_);
    // Tells whether the connection still works, not whether the frame has been shown.
    return wl_display_get_error(display_) == 0;
  }

 private:
  struct Slot {
    wl_buffer* buffer = nullptr;
    bool busy = false, fresh = true;
  };

  std::size_t BufferBytes() const {
    return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_) * 4;
  }

  // Buffers of the new size in a pool of their own. The old ones go at once:
  // what the compositor holds of them stays its until it lets go.
  bool Make(int width, int height) {
    Release();
    width_ = width;
    height_ = height;
    poolBytes_ = BufferBytes() * bufferCount;
    const int fd = memfd_create("nimbrel-window", MFD_CLOEXEC);
    if (fd < 0) return Fail();
    if (ftruncate(fd, static_cast<off_t>(poolBytes_)) != 0) {
      close(fd);
      return Fail();
    }
    void* memory = mmap(nullptr, poolBytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
      close(fd);
      return Fail();
    }
    memory_ = static_cast<std::uint8_t*>(memory);
    wl_shm_pool* pool = wl_shm_create_pool(shm_, fd, static_cast<std::int32_t>(poolBytes_));
    // The mapping outlives the descriptor, and libwayland sends the compositor a duplicate of its
    // own.
    close(fd);
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      slots_[i].buffer =
          wl_shm_pool_create_buffer(pool, static_cast<std::int32_t>(i * BufferBytes()), width_,
                                    height_, width_ * 4, WL_SHM_FORMAT_XRGB8888);
      slots_[i].busy = false;
      slots_[i].fresh = true;
      wl_buffer_add_listener(slots_[i].buffer, &bufferListener, this);
    }
    // The buffers keep the pool's memory.
    wl_shm_pool_destroy(pool);
    return true;
  }

  bool Fail() {
    Release();
    return false;
  }

  // Goes back to the state before the first Make, whatever part of it was reached. The zero size
  // makes the next Take of a real size call Make. A pending frame callback stays, as it belongs to
  // the surface and not to the buffers.
  void Release() {
    for (Slot& slot : slots_) {
      if (slot.buffer) wl_buffer_destroy(slot.buffer);
      slot = Slot{};
    }
    if (memory_) munmap(memory_, poolBytes_);
    memory_ = nullptr;
    poolBytes_ = 0;
    width_ = height_ = 0;
    taken_ = -1;
  }

  // While a frame callback is pending this only clears the flag, and the waking is left to
  // OnFrameDone.
  static void OnRelease(void* data, wl_buffer* buffer) {
    auto* self = static_cast<ShmBuffers*>(data);
    for (Slot& slot : self->slots_) {
      if (slot.buffer == buffer) slot.busy = false;
    }
    if (self->Ready()) self->wake_();
  }

  static void OnFrameDone(void* data, wl_callback* callback, std::uint32_t) {
    auto* self = static_cast<ShmBuffers*>(data);
    wl_callback_destroy(callback);
    // Cleared before Ready is asked, which would otherwise still refuse. If both buffers are busy,
    // OnRelease does the waking later.
    self->frame_ = nullptr;
    if (self->Ready()) self->wake_();
  }

  static constexpr wl_buffer_listener bufferListener{OnRelease};
  static constexpr wl_callback_listener frameListener{OnFrameDone};

  wl_display* display_;
  wl_surface* surface_;
  wl_shm* shm_;
  std::function<void()> wake_;
  std::array<Slot, bufferCount> slots_{};
  std::uint8_t* memory_ = nullptr;
  std::size_t poolBytes_ = 0;
  int width_ = 0, height_ = 0;
  int taken_ = -1;
  // The frame callback of the last commit, until the compositor answers it.
  wl_callback* frame_ = nullptr;
};

}  // namespace

std::unique_ptr<FrameBuffers> ShmBuffersFor(wl_display* display, wl_surface* surface, wl_shm* shm,
                                            std::function<void()> wake) {
  return std::make_unique<ShmBuffers>(display, surface, shm, std::move(wake));
}

}  // namespace nimbrel
