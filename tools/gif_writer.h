// Animated GIF files, written frame by frame with giflib.
//
// Every frame is a whole picture of the file's size, in colour indices of the
// one palette given at the start, so the colours are exact. The file stores
// only what changes: a frame equal to the one before it lengthens that frame's
// delay instead of being stored, and every other frame after the first is
// stored as the smallest rectangle that holds its changes, drawn over the
// frame before it (disposal "do not dispose"), with the pixels of that
// rectangle that did not change written as a transparent index, which
// compresses to almost nothing. The file plays in a loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "services/palette.h"
#include "tools/safe_file.h"

struct GifFileType;

namespace nimbrel {

class GifWriter {
 public:
  // GIF delays are counted in hundredths of a second, 16 bits wide.
  static constexpr int maxDelayCs = 65535;

  // Starts the file (a SafeFile); its colour table is `palette`, 1 to 256
  // entries, padded with black to a power of two. Throws FileError naming the
  // path and the problem.
  GifWriter(const std::filesystem::path& path, int width, int height,
            std::span<const Rgb6> palette);
  // Without Finish the file is not made (nothing is left behind).
  ~GifWriter();

  GifWriter(const GifWriter&) = delete;
  GifWriter& operator=(const GifWriter&) = delete;

  // A picture of width x height colour indices, each below the palette's
  // size, shown for delayCs hundredths of a second (1 to maxDelayCs).
  void AddFrame(std::span<const std::uint8_t> pixels, int delayCs);

  // Writes the last frame and makes the file whole. Throws FileError naming
  // the path and the problem.
  void Finish();

 private:
  void WritePending();
  [[noreturn]] void Fail(const char* what);

  int width_, height_;
  int colourCount_;                    // entries of the file's colour table
  std::vector<std::uint8_t> shown_;    // the picture after the frames written so far
  std::vector<std::uint8_t> pending_;  // the frame whose delay may still grow
  int pendingDelayCs_ = 0;
  bool anyWritten_ = false;
  std::vector<std::uint8_t> line_;
  SafeFile file_;  // made once the sizes are known to be good
  GifFileType* gif_ = nullptr;
};

}  // namespace nimbrel
