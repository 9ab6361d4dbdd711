// Pictures of the screen: the colour indices of the current mode with the
// mode's palette, and their writing as 8-bit indexed PNG files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "services/palette.h"

namespace nimbrel {

struct IndexedImage {
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;  // colour indices, row by row
  std::vector<Rgb6> palette;         // the mode's palette: 16 or 256 entries
};

// The current graphics mode's framebuffer and palette.
IndexedImage CaptureScreen();

// Writes the image as an 8-bit palette PNG whose pixel values are the colour
// indices. The file appears whole or not at all (a SafeFile); throws
// FileError, one line naming the path and the problem.
void WritePng(const std::filesystem::path& path, const IndexedImage& image);

}  // namespace nimbrel
