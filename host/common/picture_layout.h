// Where the 4:3 picture goes in the window, and how it is scaled there.
//
// Both graphics modes fill the same 4:3 picture, as large as the output
// allows, centred, with black around it. The picture is scaled in two passes:
// first by a whole number in each direction, nearest neighbour, so that every
// pixel becomes an even block; then the rest of the way, at most a factor
// below 2, with linear filtering, which softens only the blocks' edges. At a
// whole-number scale the second pass copies one to one and every pixel is an
// exact block.
#pragma once

#include <algorithm>

#include "services/display.h"

namespace nimbrel {

struct PictureRect {
  int x, y, width, height;
  friend constexpr bool operator==(const PictureRect&, const PictureRect&) = default;
};

// The largest 4:3 rectangle that fits the output, centred; sides rounded to
// the nearest pixel.
constexpr PictureRect PictureRectIn(int outputWidth, int outputHeight) {
  const auto [across, down] = frameAspect;
  if (outputWidth * down >= outputHeight * across) {
    const int width = (2 * outputHeight * across + down) / (2 * down);  // rounded
    return {(outputWidth - width) / 2, 0, width, outputHeight};
  }
  const int height = (2 * outputWidth * down + across) / (2 * across);  // rounded
  return {0, (outputHeight - height) / 2, outputWidth, height};
}

struct WholeScale {
  int x, y;
  friend constexpr bool operator==(WholeScale, WholeScale) = default;
};

// The nearest-neighbour pass: the largest whole factors that do not make the
// mode's picture bigger than the rectangle, at least 1.
constexpr WholeScale WholeScaleFor(int modeWidth, int modeHeight, const PictureRect& picture) {
  return {std::max(1, picture.width / modeWidth), std::max(1, picture.height / modeHeight)};
}

// The window at scale 1: mode 12h's picture, the larger of the two modes'.
inline constexpr int baseWindowWidth = GeometryOf(ScreenMode::vga12h).width;
inline constexpr int baseWindowHeight = GeometryOf(ScreenMode::vga12h).height;

// The window's first size: the largest whole multiple of baseWindowWidth x
// baseWindowHeight that fits the usable desktop, and scale 1 when none does.
constexpr int DefaultWindowScale(int desktopWidth, int desktopHeight) {
  return std::max(1, std::min(desktopWidth / baseWindowWidth, desktopHeight / baseWindowHeight));
}

// The scale asked for, made no larger than the default where the desktop is
// too small for it.
constexpr int FittedWindowScale(int askedScale, int desktopWidth, int desktopHeight) {
  return std::min(askedScale, DefaultWindowScale(desktopWidth, desktopHeight));
}

}  // namespace nimbrel
