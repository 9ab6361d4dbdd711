/*
 * Turns a screenshot's bytes into an image that can be compared index by index. ParsePpm yields
 * RGB bytes, and AsIndexed maps them to a palette's indices. ScaledBy can bring a smaller picture
 * to the shot's size before SamePixels compares the two.
 */
#include "tests/e2e/support/screenshot.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace nimbrel::testing {

std::optional<RgbImage> ParsePpm(const std::string& data) {
  std::istringstream stream(data);
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  stream >> magic >> width >> height >> maximum;
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return std::nullopt;
  // Exactly one white space character ends the header; skipping more could swallow pixel bytes
  // that look like white space.
  stream.get();
  RgbImage image{width, height, {}};
  image.rgb.resize(static_cast<std::size_t>(3 * width * height));
  stream.read(reinterpret_cast<char*>(image.rgb.data()),
              static_cast<std::streamsize>(image.rgb.size()));
  if (stream.gcount() != static_cast<std::streamsize>(image.rgb.size())) return std::nullopt;
  return image;
}

IndexedImage AsIndexed(const RgbImage& shot, const std::vector<Rgb6>& palette) {
  IndexedImage image{shot.width, shot.height, {}, palette};
  std::map<std::uint32_t, std::uint8_t> indexOf;
  // Runs from last to first so that the lowest index wins where entries share a colour: with 0 and
  // 5 both black, black becomes 0.
  for (std::size_t i = palette.size(); i-- > 0;) {
    indexOf[std::uint32_t{To8Bit(palette[i].red)} << 16 |
            std::uint32_t{To8Bit(palette[i].green)} << 8 | To8Bit(palette[i].blue)] =
        static_cast<std::uint8_t>(i);
  }
  image.pixels.reserve(static_cast<std::size_t>(shot.width * shot.height));
  for (std::size_t i = 0; i < shot.rgb.size(); i += 3) {
    const std::uint32_t colour =
        std::uint32_t{shot.rgb[i]} << 16 | std::uint32_t{shot.rgb[i + 1]} << 8 | shot.rgb[i + 2];
    auto found = indexOf.find(colour);
    if (found == indexOf.end()) {
      // With 16 entries the first unknown colour gets 16; once there are 256, further ones share
      // 255.
      const auto index =
          static_cast<std::uint8_t>(std::min<std::size_t>(image.palette.size(), 255));
      if (image.palette.size() < 256) {
        // Rounds to the nearest of 64 levels: 128 gives 8191 / 255 = 32.
        auto to6 = [](std::uint32_t v) { return static_cast<std::uint8_t>((v * 63 + 127) / 255); };
        image.palette.push_back({to6(colour >> 16), to6(colour >> 8 & 0xFF), to6(colour & 0xFF)});
      }
      found = indexOf.emplace(colour, index).first;
    }
    image.pixels.push_back(found->second);
  }
  return image;
}

IndexedImage ScaledBy(const IndexedImage& image, int factor) {
  IndexedImage scaled{image.width * factor, image.height * factor, {}, image.palette};
  scaled.pixels.resize(static_cast<std::size_t>(scaled.width * scaled.height));
  for (int y = 0; y < scaled.height; ++y) {
    for (int x = 0; x < scaled.width; ++x) {
      // Integer division repeats the source pixel: at factor 2, columns 0 and 1 both read column
      // 0.
      scaled.pixels[static_cast<std::size_t>(y * scaled.width + x)] =
          image.pixels[static_cast<std::size_t>(y / factor * image.width + x / factor)];
    }
  }
  return scaled;
}

bool SamePixels(const IndexedImage& a, const IndexedImage& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels &&
         a.palette == b.palette;
}

}  // namespace nimbrel::testing
