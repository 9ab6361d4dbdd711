// Screenshots of the window: the binary PPM that `import` writes, and its
// colours as the indices of a palette, to be compared with the recorder's
// pictures.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "services/palette.h"
#include "tools/png_image.h"

namespace nimbrel::testing {

struct RgbImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;  // three bytes a pixel, row by row
  const std::uint8_t* At(int x, int y) const { return &rgb[3 * (y * width + x)]; }
  bool BlackAt(int x, int y) const {
    const std::uint8_t* p = At(x, y);
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  }
};

// A binary PPM ("P6", 8 bits), as `import ... -depth 8 ppm:-` writes it.
std::optional<RgbImage> ParsePpm(const std::string& data);

// The screenshot as colour indices of `palette`; a colour the palette does
// not have gets an entry of its own after the palette's, so that it shows as a
// difference.
IndexedImage AsIndexed(const RgbImage& shot, const std::vector<Rgb6>& palette);

// Every pixel made a block of `factor` x `factor`.
IndexedImage ScaledBy(const IndexedImage& image, int factor);

// Every pixel made a block of 2 x 2.
inline IndexedImage ScaledByTwo(const IndexedImage& image) {
  return ScaledBy(image, 2);
}

bool SamePixels(const IndexedImage& a, const IndexedImage& b);

}  // namespace nimbrel::testing
