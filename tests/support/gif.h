// Animated GIF files read back with giflib, each frame drawn over the ones
// before it as a player shows it (every frame the writer stores keeps what is
// below it and may mark pixels transparent).
#pragma once

#include <gif_lib.h>

#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <vector>

#include "tools/png_image.h"

namespace nimbrel::testing {

// The rectangle of the picture a frame stores.
struct GifBox {
  int left, top, width, height;
  friend bool operator==(const GifBox&, const GifBox&) = default;
};

struct GifFrame {
  IndexedImage picture;  // as a player shows it, with the palette given to ReadGif
  int delayCs;
  GifBox stored;
  int transparent;  // NO_TRANSPARENT_COLOR when none
  int disposal;
};

struct Gif {
  int width = 0, height = 0;
  std::vector<GifColorType> colours;  // the global colour table
  bool loopsForever = false;
  std::vector<GifFrame> frames;
  int TotalDelayCs() const {
    int total = 0;
    for (const GifFrame& frame : frames) total += frame.delayCs;
    return total;
  }
};

// Every frame's picture, or with firstAndLastOnly (for long films) only those
// two; the others then have no pixels.
inline Gif ReadGif(const std::filesystem::path& path, std::span<const Rgb6> palette,
                   bool firstAndLastOnly = false) {
  int error = 0;
  GifFileType* file = DGifOpenFileName(path.c_str(), &error);
  if (!file) throw std::runtime_error("cannot open " + path.string());
  if (DGifSlurp(file) != GIF_OK) {
    DGifCloseFile(file, &error);
    throw std::runtime_error("cannot decode " + path.string());
  }
  Gif gif;
  gif.width = file->SWidth;
  gif.height = file->SHeight;
  if (file->SColorMap) {
    gif.colours.assign(file->SColorMap->Colors,
                       file->SColorMap->Colors + file->SColorMap->ColorCount);
  }
  IndexedImage shown{gif.width,
                     gif.height,
                     std::vector<std::uint8_t>(static_cast<std::size_t>(gif.width * gif.height)),
                     {palette.begin(), palette.end()}};
  for (int i = 0; i < file->ImageCount; ++i) {
    const SavedImage& image = file->SavedImages[i];
    for (int b = 0; b + 1 < image.ExtensionBlockCount; ++b) {
      const ExtensionBlock& block = image.ExtensionBlocks[b];
      const ExtensionBlock& next = image.ExtensionBlocks[b + 1];
      if (block.Function == APPLICATION_EXT_FUNC_CODE && block.ByteCount == 11 &&
          std::memcmp(block.Bytes, "NETSCAPE2.0", 11) == 0 && next.ByteCount == 3 &&
          next.Bytes[0] == 1 && next.Bytes[1] == 0 && next.Bytes[2] == 0) {
        gif.loopsForever = true;
      }
    }
    GraphicsControlBlock control{};
    DGifSavedExtensionToGCB(file, i, &control);
    const GifImageDesc& desc = image.ImageDesc;
    for (int y = 0; y < desc.Height; ++y) {
      for (int x = 0; x < desc.Width; ++x) {
        const GifByteType index = image.RasterBits[y * desc.Width + x];
        if (index == control.TransparentColor) continue;
        shown.pixels[static_cast<std::size_t>((desc.Top + y) * gif.width + desc.Left + x)] = index;
      }
    }
    const bool keep = !firstAndLastOnly || i == 0 || i + 1 == file->ImageCount;
    gif.frames.push_back({keep ? shown : IndexedImage{},
                          control.DelayTime,
                          {desc.Left, desc.Top, desc.Width, desc.Height},
                          control.TransparentColor,
                          control.DisposalMode});
  }
  DGifCloseFile(file, &error);
  return gif;
}

}  // namespace nimbrel::testing
