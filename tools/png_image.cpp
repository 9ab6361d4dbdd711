#include "tools/png_image.h"

#include <png.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "services/display.h"

namespace nimbrel {

IndexedImage CaptureScreen() {
  const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
  const ModeGeometry geometry = GeometryOf(mode);
  IndexedImage image{geometry.width, geometry.height, {}, {}};
  image.pixels.reserve(static_cast<std::size_t>(geometry.width * geometry.height));
  for (int y = 0; y < geometry.height; ++y) {
    for (int x = 0; x < geometry.width; ++x) image.pixels.push_back(PixelAt(x, y));
  }
  const Palette& palette = PaletteOf(mode);
  image.palette.assign(palette.begin(), palette.begin() + geometry.colourCount);
  return image;
}

namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

[[noreturn]] void Fail(const std::filesystem::path& path, const std::string& why) {
  throw std::runtime_error("cannot write " + path.string() + ": " + why);
}

void Encode(std::FILE* file, const IndexedImage& image) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    throw std::runtime_error("out of memory");
  }
  // libpng reports its errors by longjmp; nothing with a destructor lives
  // between here and the end of the encoding.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    throw std::runtime_error("libpng failed");
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width),
               static_cast<png_uint_32>(image.height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color colours[256];
  for (std::size_t i = 0; i < image.palette.size(); ++i) {
    colours[i] = {To8Bit(image.palette[i].red), To8Bit(image.palette[i].green),
                  To8Bit(image.palette[i].blue)};
  }
  png_set_PLTE(png, info, colours, static_cast<int>(image.palette.size()));
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y) {
    png_write_row(png, image.pixels.data() + static_cast<std::size_t>(y) * image.width);
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
}

}  // namespace

void WritePng(const std::filesystem::path& path, const IndexedImage& image) {
  std::filesystem::path temporary = path;
  temporary += ".tmp";
  {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(temporary.c_str(), "wb"));
    if (!file) Fail(path, "cannot create " + temporary.string());
    try {
      Encode(file.get(), image);
    } catch (const std::runtime_error& error) {
      file.reset();
      std::filesystem::remove(temporary);
      Fail(path, error.what());
    }
    const bool written = std::fflush(file.get()) == 0 && !std::ferror(file.get());
    if (std::fclose(file.release()) != 0 || !written) {
      std::filesystem::remove(temporary);
      Fail(path, "write error");
    }
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) {
    std::filesystem::remove(temporary);
    Fail(path, error.message());
  }
}

}  // namespace nimbrel
