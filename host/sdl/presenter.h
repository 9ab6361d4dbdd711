// Presents the display state in an SDL window, drawn on the CPU.
//
// Runs on the thread that owns SDL. The picture is enlarged on the CPU, and
// only the window pixels that show changed framebuffer pixels are drawn and
// sent. It goes to the window in one of two ways: into the window's own
// surface (X11 shared memory where SDL is told not to build the surface on a
// GL renderer); or, where the video driver has no such surface (Wayland),
// into a streaming texture of the picture's own size, which a renderer
// copies to the window one to one, nearest neighbour, at the same place.
// Either way the window's pixels are the same.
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
#include <vector>

#include "host/common/enlargement.h"
#include "host/common/picture_layout.h"
#include "services/display.h"

namespace nimbrel {

class Presenter {
 public:
  // Draws into the window's own surface.
  explicit Presenter(SDL_Window* window) : window_(window) {}
  // Draws through `renderer`, the window's.
  Presenter(SDL_Window* window, SDL_Renderer* renderer) : window_(window), renderer_(renderer) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The next frame must be drawn whole even if the display did not change.
  void Invalidate() { invalid_ = true; }
  // Whether the next frame is to be drawn whole.
  bool Invalid() const { return invalid_; }

  // Draws and sends what changed since the last frame; true when it did.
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
  void DrawWhole(const Canvas& canvas);
  void DrawRect(const SDL_Rect& rect, const Canvas& canvas);
  bool SendSurface(SDL_Surface* windowSurface, bool whole);
  bool SendTexture();

  SDL_Window* window_;
  SDL_Renderer* renderer_ = nullptr;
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

}  // namespace nimbrel
