// The window's size on Wayland: in the compositor's units, as its configure
// events give it, and in device pixels, which its buffers have.
#pragma once

#include <algorithm>
#include <span>

namespace nimbrel {

struct SurfaceSize {
  int width = 0, height = 0;
  friend constexpr bool operator==(SurfaceSize, SurfaceSize) = default;
};

// The window's size after a configure of `width` x `height`, where a side
// of 0 is left to the window: that side is `windowed`'s, the size the window
// had when it was last neither fullscreen nor left to choose.
constexpr SurfaceSize ConfiguredSize(int width, int height, SurfaceSize windowed) {
  return {width > 0 ? width : windowed.width, height > 0 ? height : windowed.height};
}

// The buffers' scale: the largest of the outputs' the surface is on, or,
// before it is on any, of all the compositor's; at least 1.
constexpr int BufferScaleFor(std::span<const int> enteredScales, std::span<const int> allScales) {
  const std::span<const int> scales = enteredScales.empty() ? allScales : enteredScales;
  int scale = 1;
  for (const int each : scales) scale = std::max(scale, each);
  return scale;
}

// The buffers' size in device pixels for a window of `size` at `scale`.
constexpr SurfaceSize BufferSizeFor(SurfaceSize size, int scale) {
  return {size.width * scale, size.height * scale};
}

}  // namespace nimbrel
