// Presents the display state in an SDL window, drawn on the CPU.
//
// Runs on the thread that owns SDL. The picture is enlarged into the window's
// own surface (X11 shared memory where SDL is told not to build the surface on
// a GL renderer), and only the window pixels that show changed framebuffer
// pixels are drawn and sent. It reads the framebuffer the show's thread writes
// without a lock: the pixels are relaxed atomics, and each row's version, read
// with acquire before its pixels, says whether the row changed since the last
// frame. A changed row is compared with the presenter's copy of what it shows,
// and each run of changed pixels becomes one rectangle of the window. The start-up text mode lives
// in the terminal, so the window shows black meanwhile.
//
// The enlargement is the one the picture layout describes: by a whole number
// in each direction, nearest neighbour, then the rest of the way with linear
// filtering, which blends only the rows and columns at the blocks' edges. At a
// whole-number scale every pixel is an exact block.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <vector>

#include "host/picture_layout.h"
#include "services/display.h"

namespace nimbrel {

class Presenter {
 public:
  explicit Presenter(SDL_Window* window) : window_(window) {}
  ~Presenter();
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // The next frame must be drawn whole even if the display did not change.
  void Invalidate() { invalid_ = true; }

  // Draws and sends what changed since the last frame; true when it did.
  bool PresentIfChanged();

  // Where one window pixel takes its colour from along one direction: the
  // mode's pixels `first` and `second`, `secondWeight` 256ths of the second.
  struct Tap {
    int first, second, secondWeight;
    friend bool operator==(const Tap&, const Tap&) = default;
  };
  struct Span {
    int first = 0, end = 0;
  };

 private:
  bool Prepare(SDL_Surface* windowSurface, ScreenMode mode);
  // Takes the rows whose version moved into the copy; the changed runs.
  void TakeChangedRows(bool whole);
  void DrawWhole(std::uint8_t* pixels, int pitchBytes);
  void DrawRect(const SDL_Rect& rect, std::uint8_t* pixels, int pitchBytes);
  void DrawRow(int outputRow, std::uint32_t* target);
  void HorizontalPass(int modeRow, std::uint32_t* target);
  std::uint32_t ColourAt(const Tap& column, const Tap& row) const;
  bool Send(SDL_Surface* windowSurface, bool whole);

  SDL_Window* window_;
  bool invalid_ = true;
  ScreenMode shownMode_ = ScreenMode::startupText;
  SDL_Surface* shownSurface_ = nullptr;
  int outputWidth_ = 0, outputHeight_ = 0;
  // Drawn into when the window's pixel format is not one of 8-bit channels
  // in 32 bits, and blitted from.
  SDL_Surface* shadow_ = nullptr;

  PictureRect picture_{};
  ModeGeometry geometry_{};
  std::array<std::uint32_t, 256> colours_{};
  std::vector<Tap> columnTaps_, rowTaps_;
  // The window columns (rows) that each mode column (row) is seen in.
  std::vector<Span> columnSpans_, rowSpans_;
  std::array<std::uint32_t, Display::maxRows> shownVersions_{};
  // The framebuffer as last taken, which the window shows.
  std::array<std::uint8_t, Display::maxPixels> shown_{};
  std::vector<std::uint32_t> modeLine_, firstLine_, secondLine_;
  std::vector<SDL_Rect> changedRects_;
};

// The taps of each of the `pictureSize` window pixels of one direction, for a
// mode `modeSize` pixels long enlarged `scale` times and then filtered
// linearly to the picture's size, as a GPU samples a texture (pixel centres,
// edges clamped).
std::vector<Presenter::Tap> TapsFor(int modeSize, int scale, int pictureSize);

}  // namespace nimbrel
