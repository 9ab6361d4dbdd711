/*
 * Compares two indexed images by size, pixel and palette, and turns a mismatch into a test failure
 * that names the first differing pixels and the folder holding the PNG files. ReadPng brings a
 * stored picture back to 6-bit palette components, so that its result can be compared directly
 * with one drawn in memory. A difference picture is drawn over a blank one when both sizes agree.
 */
#include "tests/support/picture.h"

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace nimbrel::testing {

IndexedImage BlankPicture(int width, int height, std::uint8_t fill) {
  IndexedImage image{width, height, {}, {}};
  image.pixels.assign(static_cast<std::size_t>(width * height), fill);
  // A width of 640 takes the first 16 default colours, every other width takes 256; the height
  // plays no part.
  image.palette.assign(defaultPalette.begin(), defaultPalette.begin() + (width == 640 ? 16 : 256));
  return image;
}

IndexedImage ReadPng(const std::string& path) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (!file) throw std::runtime_error("cannot open " + path);
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error during the reading below jumps back here, so the structures are released before
  // the exception leaves.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error("cannot decode " + path);
  }
  png_init_io(png, file.get());
  png_read_info(png, info);
  // Other formats are refused because the rows are read straight into the pixels, one byte for
  // each index.
  if (png_get_color_type(png, info) != PNG_COLOR_TYPE_PALETTE ||
      png_get_bit_depth(png, info) != 8) {
    png_destroy_read_struct(&png, &info, nullptr);
    throw std::runtime_error(path + " is not an 8-bit indexed PNG");
  }
  IndexedImage image;
  image.width = static_cast<int>(png_get_image_width(png, info));
  image.height = static_cast<int>(png_get_image_height(png, info));
  png_colorp colours = nullptr;
  int colourCount = 0;
  png_get_PLTE(png, info, &colours, &colourCount);
  for (int i = 0; i < colourCount; ++i) {
    // Back to 6 bits: WritePng wrote each component as (v * 255 + 31) / 63.
    auto to6 = [](png_byte v) { return static_cast<std::uint8_t>((v * 63 + 127) / 255); };
    // Both directions round to nearest: 32 is stored as (32 * 255 + 31) / 63 = 130 and comes back
    // as (130 * 63 + 127) / 255 = 32.
    image.palette.push_back({to6(colours[i].red), to6(colours[i].green), to6(colours[i].blue)});
  }
  image.pixels.resize(static_cast<std::size_t>(image.width * image.height));
  for (int y = 0; y < image.height; ++y) {
    png_read_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

namespace {

// White where the two differ, black elsewhere, on the actual image's size.
IndexedImage Difference(const IndexedImage& actual, const IndexedImage& expected) {
  IndexedImage difference = BlankPicture(actual.width, actual.height);
  difference.palette.assign(defaultPalette.begin(), defaultPalette.end());
  for (int y = 0; y < actual.height && y < expected.height; ++y) {
    for (int x = 0; x < actual.width && x < expected.width; ++x) {
      // Each image is indexed by its own width, as the row strides need not agree.
      const std::size_t a = static_cast<std::size_t>(y * actual.width + x);
      const std::size_t e = static_cast<std::size_t>(y * expected.width + x);
      difference.pixels[a] = actual.pixels[a] == expected.pixels[e] ? 0 : 15;
    }
  }
  return difference;
}

}  // namespace

::testing::AssertionResult SamePicture(const IndexedImage& actual, const IndexedImage& expected,
                                       const std::string& name) {
  std::ostringstream problems;
  int differences = 0;
  // With different sizes the same index would mean different positions, so pixels and palettes are
  // not compared at all.
  if (actual.width != expected.width || actual.height != expected.height) {
    problems << "size " << actual.width << "x" << actual.height << ", expected " << expected.width
             << "x" << expected.height;
  } else {
    for (int y = 0; y < actual.height; ++y) {
      for (int x = 0; x < actual.width; ++x) {
        const std::size_t i = static_cast<std::size_t>(y * actual.width + x);
        if (actual.pixels[i] == expected.pixels[i]) continue;
        // The first eight differing pixels are listed, but the count runs on for the total.
        if (differences++ < 8) {
          problems << " (" << x << ", " << y << "): " << int{actual.pixels[i]} << " not "
                   << int{expected.pixels[i]} << ";";
        }
      }
    }
    if (differences > 0) problems << " " << differences << " pixels differ";
    // Equal indices under another palette still fail, and the difference picture is then all
    // black.
    if (actual.palette != expected.palette) problems << " palettes differ";
  }
  const std::string report = problems.str();
  // An empty report is what counts as success, so every kind of mismatch has to write something to
  // it.
  if (report.empty()) return ::testing::AssertionSuccess();
  const std::filesystem::path folder = "test-pictures";
  std::filesystem::create_directories(folder);
  // The name becomes part of the file names, so a later failure under the same name overwrites
  // these pictures.
  WritePng(folder / (name + "-actual.png"), actual);
  WritePng(folder / (name + "-expected.png"), expected);
  if (actual.width == expected.width && actual.height == expected.height) {
    WritePng(folder / (name + "-difference.png"), Difference(actual, expected));
  }
  return ::testing::AssertionFailure() << name << ":" << report << " (pictures in "
                                       << std::filesystem::absolute(folder).string() << ")";
}

}  // namespace nimbrel::testing
