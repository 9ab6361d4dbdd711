/*
 * Scales a centred rectangle of the picture to a square grey icon by area averaging. DrawIcon
 * takes the rectangle's width from SquareWidth, divides it into size by size cells with fractional
 * edges, and weighs each picture pixel by the part of it that Overlap finds inside the cell.
 */
#include "tools/icon.h"

#include <algorithm>
#include <cmath>

#include "services/display.h"

namespace nimbrel {

namespace {

constexpr double pixelAspect = PixelAspectOf(ScreenMode::vga13h);
// The square's side, in the picture's pixels across: four for each icon
// pixel, and at most the picture's height.
constexpr double SquareWidth(int size, int pictureHeight) {
  // With 200 rows and an aspect of 1.2, size 16 takes 64 columns, while size 64 would take 256 and
  // is held to 240.
  return std::min(4.0 * size, pictureHeight * pixelAspect);
}

// How much of the span [from, from + 1) of pixel `pixel` lies in [low, high).
double Overlap(int pixel, double low, double high) {
  return std::max(0.0, std::min<double>(pixel + 1, high) - std::max<double>(pixel, low));
}

}  // namespace

IndexedImage DrawIcon(const IndexedImage& picture, int size) {
  const double width = SquareWidth(size, picture.height);
  const double height = width / pixelAspect;
  const double left = (picture.width - width) / 2, top = (picture.height - height) / 2;
  const double stepX = width / size, stepY = height / size;
  IndexedImage icon{size, size, {}, {}};
  for (std::uint8_t level = 0; level < 64; ++level) icon.palette.push_back({level, level, level});
  icon.pixels.reserve(static_cast<std::size_t>(size * size));
  for (int y = 0; y < size; ++y) {
    const double y0 = top + y * stepY, y1 = y0 + stepY;
    for (int x = 0; x < size; ++x) {
      const double x0 = left + x * stepX, x1 = x0 + stepX;
      double sum = 0, weight = 0;
      // Rounding the start down and the end up takes in pixels the cell's edge cuts; Overlap then
      // counts only their covered part.
      for (int row = static_cast<int>(y0); row < static_cast<int>(std::ceil(y1)); ++row) {
        const double rowWeight = Overlap(row, y0, y1);
        for (int column = static_cast<int>(x0); column < static_cast<int>(std::ceil(x1));
             ++column) {
          const double w = rowWeight * Overlap(column, x0, x1);
          const Rgb6 colour =
              picture
                  .palette[picture.pixels[static_cast<std::size_t>(row * picture.width + column)]];
          sum += w * (colour.red + colour.green + colour.blue) / 3.0;
          weight += w;
        }
      }
      // Dividing by the covered area gives the mean level, which is also its index, since palette
      // entry n is grey n.
      icon.pixels.push_back(static_cast<std::uint8_t>(std::lround(sum / weight)));
    }
  }
  return icon;
}

}  // namespace nimbrel
