// Films read back with Debian's ffprobe and ffmpeg, a decoder independent of
// the recorder: what a film says it is, and its frames as raw pixels.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace nimbrel::testing {

struct VideoInfo {
  std::string codec, pixelFormat, frameRate;  // "h264", "yuv420p", "60/1"
  int width = 0, height = 0;
  long frames = 0;         // counted by decoding them all
  double durationSeconds;  // the container's
};

// Throws std::runtime_error when ffprobe cannot read the film.
VideoInfo ProbeVideo(const std::filesystem::path& film);

// The frames `indices` (from 0, rising; every frame when empty) of the film
// decoded to `pixelFormat` ("rgb24", "yuv420p"), each `frameBytes` long, in
// order. Throws
// std::runtime_error when ffmpeg fails or gives fewer.
std::vector<std::string> DecodeFrames(const std::filesystem::path& film,
                                      const std::string& pixelFormat, std::size_t frameBytes,
                                      const std::vector<long>& indices);

// Writes 8-bit RGB pixels as a PPM picture, for a failing test to leave behind.
void WritePpm(const std::filesystem::path& path, int width, int height, const std::string& rgb);

}  // namespace nimbrel::testing
