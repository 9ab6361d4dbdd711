#include "tools/png_image.h"

#include <png.h>

#include <string>

#include "services/display.h"
#include "tools/safe_file.h"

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

// libpng reports a failure by calling its error function, which must not
// return: it keeps the message for WritePng and jumps back into Encode.
struct EncodeState {
  SafeFile& file;
  std::string problem;
};

void WriteBytes(png_structp png, png_bytep bytes, png_size_t size) {
  auto* state = static_cast<EncodeState*>(png_get_io_ptr(png));
  if (!state->file.Write(bytes, size)) png_error(png, "write failed");
}

void FlushNothing(png_structp) {}  // SafeFile::Commit makes the file whole

void KeepError(png_structp png, png_const_charp message) {
  static_cast<EncodeState*>(png_get_error_ptr(png))->problem = message;
  png_longjmp(png, 1);
}

void IgnoreWarning(png_structp, png_const_charp) {}

// The PNG's bytes into the state's file; false with the state's problem set
// when libpng fails. The state lives in the caller, beyond the longjmp's reach.
bool Encode(EncodeState& state, const IndexedImage& image) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, KeepError, IgnoreWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    state.problem = "out of memory";
    return false;
  }
  // Nothing with a destructor is made between here and the end of the
  // encoding, which a longjmp may skip.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (state.problem.empty()) state.problem = "libpng failed";
    return false;
  }
  png_set_write_fn(png, &state, WriteBytes, FlushNothing);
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
  return true;
}

}  // namespace

void WritePng(const std::filesystem::path& path, const IndexedImage& image) {
  SafeFile file(path);
  EncodeState state{file, {}};
  if (!Encode(state, image)) file.Fail(state.problem);
  file.Commit();
}

}  // namespace nimbrel
