// A mode 13h picture scaled for the terminal the slow, plain way: each output
// pixel the exact average of the colours it covers, worked out over every
// source pixel from the overlap of the two pixels' areas.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "host/terminal/cells.h"
#include "services/palette.h"

namespace nimbrel::testing {

inline std::vector<Rgb8> ReferenceScale(const std::vector<std::uint8_t>& pixels, int width,
                                        int height) {
  std::vector<Rgb8> out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      long long sums[3] = {0, 0, 0}, total = 0;
      for (int sy = 0; sy < 200; ++sy) {
        const long long overlapY = std::min<long long>((y + 1) * 200LL, (sy + 1LL) * height) -
                                   std::max<long long>(y * 200LL, 1LL * sy * height);
        if (overlapY <= 0) continue;
        for (int sx = 0; sx < 320; ++sx) {
          const long long overlapX = std::min<long long>((x + 1) * 320LL, (sx + 1LL) * width) -
                                     std::max<long long>(x * 320LL, 1LL * sx * width);
          if (overlapX <= 0) continue;
          const Rgb6 colour = defaultPalette[pixels[static_cast<std::size_t>(sy * 320 + sx)]];
          const long long weight = overlapX * overlapY;
          sums[0] += weight * ((colour.red * 255 + 31) / 63);
          sums[1] += weight * ((colour.green * 255 + 31) / 63);
          sums[2] += weight * ((colour.blue * 255 + 31) / 63);
          total += weight;
        }
      }
      out.push_back({static_cast<std::uint8_t>((2 * sums[0] + total) / (2 * total)),
                     static_cast<std::uint8_t>((2 * sums[1] + total) / (2 * total)),
                     static_cast<std::uint8_t>((2 * sums[2] + total) / (2 * total))});
    }
  }
  return out;
}

}  // namespace nimbrel::testing
