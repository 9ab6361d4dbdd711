// The pictures of the films that keep every colour exact: both modes in the
// one 4:3 picture of 640 x 480, a mode 13h pixel 2 pixels wide and 2 or 3
// tall (2.4 on average) by nearest neighbour, so the colour indices stay
// those of the screen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "host/common/enlargement.h"
#include "tools/png_image.h"

namespace nimbrel {

inline constexpr int filmWidth = 640, filmHeight = 480;

// The picture's colour indices at filmWidth x filmHeight.
std::vector<std::uint8_t> FilmPicture(const IndexedImage& picture);

// The colour of each index, as a 32-bit pixel.
std::vector<std::uint32_t> ColoursOf(std::span<const std::uint8_t> indices, const Colours& colours);

}  // namespace nimbrel
