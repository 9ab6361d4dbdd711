// The display's picture as a window shows it, and what changed since.
//
// Keeps a copy of the framebuffer as last taken and the picture's place and
// enlargement in an output of a given size (host/common/picture_layout.h,
// host/common/enlargement.h). It reads the framebuffer the show's thread
// writes without a lock: the pixels are relaxed atomics, and each row's
// version, read with acquire before its pixels, says whether the row changed
// since the last frame. A changed row is compared with the copy, and each run
// of changed pixels becomes one rectangle of the output. The start-up text
// mode lives in the terminal, so the output shows black meanwhile.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/common/enlargement.h"
#include "host/common/picture_layout.h"
#include "services/display.h"

namespace nimbrel {

// A rectangle of an output's pixels.
struct PixelRect {
  int x, y, w, h;
  friend constexpr bool operator==(const PixelRect&, const PixelRect&) = default;
};

class ChangedPicture {
 public:
  // Pixels drawn into: `pixels` is the output pixel (originX, originY).
  struct Canvas {
    std::uint8_t* pixels;
    int pitchBytes, originX, originY;
    // The output pixel (x, y).
    std::uint32_t* At(int x, int y) const {
      return reinterpret_cast<std::uint32_t*>(pixels + static_cast<std::ptrdiff_t>(y - originY) *
                                                           pitchBytes) +
             (x - originX);
    }
  };

  // The picture of `mode` in an output of `outputWidth` x `outputHeight`
  // pixels, in `colours` (the output's pixel values of the mode's colours);
  // none in the start-up text mode.
  void Prepare(int outputWidth, int outputHeight, ScreenMode mode, const Colours& colours);
  // Takes the rows whose version moved (every row when `whole`) into the
  // copy; ChangedRects are then what changed in the output.
  void TakeChangedRows(bool whole);
  const std::vector<PixelRect>& ChangedRects() const { return changedRects_; }

  const PictureRect& Picture() const { return picture_; }
  // The whole picture, at its place.
  void DrawWhole(const Canvas& canvas);
  // The output's pixels in `rect`, which lies in the picture.
  void DrawRect(const PixelRect& rect, const Canvas& canvas) const;
  // The output's `width` x `height` pixels black, then the whole picture.
  void DrawWholeOutput(const Canvas& canvas, int width, int height);

 private:
  PictureRect picture_{};
  ModeGeometry geometry_{};
  Enlargement enlargement_;
  std::array<std::uint32_t, Display::maxRows> shownVersions_{};
  // The framebuffer as last taken, which the output shows.
  std::array<std::uint8_t, Display::maxPixels> shown_{};
  std::vector<PixelRect> changedRects_;
};

}  // namespace nimbrel
