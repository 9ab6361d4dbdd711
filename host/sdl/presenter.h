// Presents the display state in an SDL window, drawn on the CPU.
//
// Runs on the thread that owns SDL. The picture is enlarged on the CPU, and
// only the window pixels that show changed framebuffer pixels are drawn and
// sent. It goes to the window in one of three ways: into the window's own
// surface (X11 shared memory where SDL is told not to build the surface on a
// GL renderer); into buffers of the window's size that the display shows in
// turn (Wayland's shared memory under SDL's window, host/sdl/wayland_buffers.h;
// host/common/frame_buffers.h); or, where neither
// can be had, into a streaming texture of the picture's own size, which a
// renderer copies to the window one to one, nearest neighbour, at the same
// place. Every way the window's pixels are the same.
//
// What changed is host/common/changed_picture.h's. The window's size
// is its size in device pixels (the drawable's, on a HiDPI output).
#pragma once

#include <SDL.h>

#include <memory>
#include <vector>

#include "host/common/changed_picture.h"
#include "host/common/frame_buffers.h"
#include "services/display.h"

namespace nimbrel {

class Presenter {
 public:
  // Draws into the window's own surface.
  explicit Presenter(SDL_Window* window) : window_(window) {}
  // Draws through `renderer`, the window's.
  Presenter(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
  // Draws into `buffers`, each the window's size in device pixels.
  Presenter(SDL_Window* window, std::unique_ptr<FrameBuffers> buffers)
      : window_(window), buffers_(std::make_unique<BufferPresenter>(std::move(buffers))) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The next frame must be drawn whole even if the display did not change.
  void Invalidate() {
    invalid_ = true;
    if (buffers_) buffers_->Invalidate();
  }
  // Whether a frame is to be drawn though the display may not have changed:
  // the next one whole, or one that waited for a free buffer, which now is.
  bool Invalid() const { return buffers_ ? buffers_->Invalid() : invalid_; }

  // Draws and sends what changed since the last frame; true when it did.
  // With buffers, while none is free, false: the frame waits for one.
  bool PresentIfChanged();

 private:
  // The window's size in device pixels; false when it cannot be had.
  bool ReadOutputSize(SDL_Surface*& windowSurface, int& width, int& height);
  bool Prepare(SDL_Surface* windowSurface, int width, int height, ScreenMode mode);
  bool PrepareTexture();
  bool DrawIntoSurface(SDL_Surface* windowSurface, bool whole);
  bool DrawIntoTexture(bool whole);
  bool SendSurface(SDL_Surface* windowSurface, bool whole);
  bool SendTexture();

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
  std::unique_ptr<BufferPresenter> buffers_;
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

  ChangedPicture picture_;
  // The changed rectangles, as SDL takes them.
  std::vector<SDL_Rect> changedSdlRects_;
};

}  // namespace nimbrel
