// Presents the display state in an SDL window, drawn on the CPU.
//
// Runs on the thread that owns SDL. The picture is enlarged on the CPU, and
// only the window pixels that show changed framebuffer pixels are drawn and
// sent. It goes to the window in one of three ways: into the window's own
// surface (X11 shared memory where SDL is told not to build the surface on a
// GL renderer); into buffers of the window's size that the display shows in
// turn (Wayland's shared memory, host/sdl/wayland_buffers.h), each brought up
// to date where it missed the frames drawn into the others; or, where neither
// can be had, into a streaming texture of the picture's own size, which a
// renderer copies to the window one to one, nearest neighbour, at the same
// place. Every way the window's pixels are the same.
//
// It reads the framebuffer the show's thread writes without a lock: the
// pixels are relaxed atomics, and each row's version, read with acquire
// before its pixels, says whether the row changed since the last frame. A
// changed row is compared with the presenter's copy of what it shows, and
// each run of changed pixels becomes one rectangle of the window. The
// start-up text mode lives in the terminal, so the window shows black
// meanwhile.
//
// The enlargement is the CPU's (host/common/enlargement.h). The window's size
// is its size in device pixels (the drawable's, on a HiDPI output).
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/common/enlargement.h"
#include "host/common/picture_layout.h"
#include "services/display.h"

namespace nimbrel {

// Buffers of the whole window that the display shows one at a time, drawn
// into while another is shown.
class FrameBuffers {
 public:
  struct Buffer {
    std::uint8_t* pixels;  // 32-bit pixels, 0xXXRRGGBB
    int pitchBytes;
    int index;   // which of the buffers: it holds what it held when last taken
    bool fresh;  // made anew: it holds nothing yet
  };
  virtual ~FrameBuffers() = default;
  // Whether a buffer can be taken now: one is free and the frame shown last
  // has reached the display. When one becomes so, `wake` given at the
  // buffers' making is called.
  virtual bool Ready() const = 0;
  // A free buffer of `width` x `height` pixels (the buffers made anew where
  // the size changed), or nothing when none is free or none can be made.
  virtual std::optional<Buffer> Take(int width, int height) = 0;
  // Shows the buffer taken last, whose pixels in `damage` differ from those
  // of the frame shown before; false when the display is gone.
  virtual bool Show(const std::vector<SDL_Rect>& damage) = 0;
};

class Presenter {
 public:
  // Draws into the window's own surface.
  explicit Presenter(SDL_Window* window) : window_(window) {}
  // Draws through `renderer`, the window's.
  Presenter(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
  // Draws into `buffers`, each the window's size in device pixels.
  Presenter(SDL_Window* window, std::unique_ptr<FrameBuffers> buffers)
      : window_(window), buffers_(std::move(buffers)) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The next frame must be drawn whole even if the display did not change.
  void Invalidate() { invalid_ = true; }
  // Whether a frame is to be drawn though the display may not have changed:
  // the next one whole, or one that waited for a free buffer, which now is.
  bool Invalid() const { return invalid_ || (frameWaiting_ && buffers_->Ready()); }

  // Draws and sends what changed since the last frame; true when it did.
  // With buffers, while none is free, false: the frame waits for one.
  bool PresentIfChanged();

 private:
  // Pixels drawn into: `pixels` is the window pixel (originX, originY).
  struct Canvas {
    std::uint8_t* pixels;
    int pitchBytes, originX, originY;
    // The window pixel (x, y).
    std::uint32_t* At(int x, int y) const {
      return reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y - originY) *
                                                           pitchBytes) +
             (x - originX);
    }
  };

  // The window's size in device pixels; false when it cannot be had.
  bool ReadOutputSize(SDL_Surface*& windowSurface, int& width, int& height);
  bool Prepare(SDL_Surface* windowSurface, int width, int height, ScreenMode mode);
  bool PrepareTexture();
  // Takes the rows whose version moved into the copy; the changed runs.
  void TakeChangedRows(bool whole);
  bool DrawIntoSurface(SDL_Surface* windowSurface, bool whole);
  bool DrawIntoTexture(bool whole);
  bool DrawIntoBuffer(bool whole);
  void DrawWhole(const Canvas& canvas);
  void DrawRect(const SDL_Rect& rect, const Canvas& canvas);
  bool SendSurface(SDL_Surface* windowSurface, bool whole);
  bool SendTexture();

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<FrameBuffers> buffers_;
  bool frameWaiting_ = false;
  // For each buffer, what it missed of the frames drawn into the others:
  // everything, or the rectangles of the window.
  struct Missed {
    bool whole = true;
    std::vector<SDL_Rect> rects;
  };
  std::vector<Missed> missed_;
  // The picture's pixels, for the renderer to copy to the window.
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0, textureHeight_ = 0;
  bool invalid_ = true;
  ScreenMode shownMode_ = ScreenMode::startupText;
  SDL_Surface* shownSurface_ = nullptr;
  int outputWidth_ = 0, outputHeight_ = 0;
  // Drawn into when the window's pixel format is not one of 8-bit channels
  // in 32 bits, and blitted from.
  SDL_Surface* shadow_ = nullptr;

  PictureRect picture_{};
  ModeGeometry geometry_{};
  Enlargement enlargement_;
  std::array<std::uint32_t, Display::maxRows> shownVersions_{};
  // The framebuffer as last taken, which the window shows.
  std::array<std::uint8_t, Display::maxPixels> shown_{};
  std::vector<SDL_Rect> changedRects_;
};

// The damage to say for the changed rectangles `rects` of an output
// `outputHeight` high: the rectangles themselves while there are at most
// maxDamageRects, else the bounding box of what changed within each of
// maxDamageRects bands of rows, bands alike side by side in one. A
// compositor pays for each rectangle more than for the pixels of a few.
inline constexpr std::size_t maxDamageRects = 32;
std::vector<SDL_Rect> DamageFor(const std::vector<SDL_Rect>& rects, int outputHeight);

}  // namespace nimbrel
