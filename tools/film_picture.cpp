/*
 * Scales a screen by picking colour indices, never blending them, and turns indices into colours
 * in a separate step.
 */
#include "tools/film_picture.h"

namespace nimbrel {

std::vector<std::uint8_t> FilmPicture(const IndexedImage& picture) {
  if (picture.width == filmWidth && picture.height == filmHeight) return picture.pixels;
  std::vector<std::uint8_t> film;
  film.reserve(filmWidth * filmHeight);
  for (int y = 0; y < filmHeight; ++y) {
    // Multiplied before dividing, which rounds down: of 200 rows, film rows 5 to 7 take row 2 and
    // film row 479 takes 199, the last.
    const int row = y * picture.height / filmHeight;
    for (int x = 0; x < filmWidth; ++x) {
      film.push_back(picture.pixels[static_cast<std::size_t>(row * picture.width +
                                                             x * picture.width / filmWidth)]);
    }
  }
  return film;
}

// One pixel for each index, in the same order; no indices give an empty result.
std::vector<std::uint32_t> ColoursOf(std::span<const std::uint8_t> indices,
                                     const Colours& colours) {
  std::vector<std::uint32_t> pixels;
  pixels.reserve(indices.size());
  for (const std::uint8_t index : indices) pixels.push_back(colours[index]);
  return pixels;
}

}  // namespace nimbrel
