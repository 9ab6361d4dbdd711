/*
 * Runs ffprobe and ffmpeg as child processes through RunProgram and turns their caught stdout into
 * values a test can compare. Probing parses text lines; decoding cuts one long string of raw
 * pixels into frames by byte count alone. A nonzero exit throws with the tool's stderr in the
 * message. No state is kept between calls.
 */
#include "tests/support/video.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/support/program.h"

namespace nimbrel::testing {

VideoInfo ProbeVideo(const std::filesystem::path& film) {
  const ProgramRun run = RunProgram(
      "/usr/bin/ffprobe",
      {"-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,pix_fmt,width,height,r_frame_rate,nb_read_frames:format=duration", "-of",
       "default=noprint_wrappers=1", film.string()});
  if (run.exitStatus != 0) throw std::runtime_error("ffprobe failed: " + run.err);
  VideoInfo info{};
  std::istringstream lines(run.out);
  for (std::string line; std::getline(lines, line);) {
    // The wrappers are turned off, so each value arrives as a plain key=value line; a line without
    // "=" is skipped, and a key that never appears leaves its field at its initial value.
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals), value = line.substr(equals + 1);
    if (key == "codec_name") info.codec = value;
    if (key == "pix_fmt") info.pixelFormat = value;
    if (key == "r_frame_rate") info.frameRate = value;
    if (key == "width") info.width = std::stoi(value);
    if (key == "height") info.height = std::stoi(value);
    if (key == "nb_read_frames") info.frames = std::stol(value);
    if (key == "duration") info.durationSeconds = std::stod(value);
  }
  return info;
}

std::vector<std::string> DecodeFrames(const std::filesystem::path& film,
                                      const std::string& pixelFormat, std::size_t frameBytes,
                                      const std::vector<long>& indices) {
  std::string select;
  for (const long index : indices) {
    // {0, 59} becomes eq(n\,0)+eq(n\,59), where the sum is nonzero on a wanted frame. The
    // backslash keeps ffmpeg from reading the comma as the end of the filter.
    select += (select.empty() ? "" : "+") + std::string("eq(n\\,") + std::to_string(index) + ")";
  }
  std::vector<std::string> arguments = {"-v", "error", "-nostdin", "-i", film.string()};
  if (!indices.empty()) arguments.insert(arguments.end(), {"-vf", "select=" + select});
  // Passthrough stops ffmpeg from repeating or dropping frames to even out the gaps that the
  // selection leaves.
  arguments.insert(arguments.end(),
                   {"-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt", pixelFormat, "-"});
  const ProgramRun run = RunProgram("/usr/bin/ffmpeg", arguments);
  if (run.exitStatus != 0) throw std::runtime_error("ffmpeg failed: " + run.err);
  if (indices.empty()) {
    std::vector<std::string> frames;
    for (std::size_t at = 0; at + frameBytes <= run.out.size(); at += frameBytes) {
      frames.push_back(run.out.substr(at, frameBytes));
    }
    return frames;
  }
  // Frames come out in film order and once each, so a repeated index or one past the film's end
  // fails here.
  if (run.out.size() != frameBytes * indices.size()) {
    throw std::runtime_error("ffmpeg gave " + std::to_string(run.out.size()) + " bytes for " +
                             std::to_string(indices.size()) + " frames of " +
                             std::to_string(frameBytes));
  }
  std::vector<std::string> frames;
  for (std::size_t i = 0; i < indices.size(); ++i) {
    frames.push_back(run.out.substr(i * frameBytes, frameBytes));
  }
  return frames;
}

void WritePpm(const std::filesystem::path& path, int width, int height, const std::string& rgb) {
  std::filesystem::create_directories(path.parent_path());
  // The pixels follow the header's last newline directly, three bytes each: a 2 x 2 picture needs
  // 12.
  std::ofstream(path, std::ios::binary) << "P6\n" << width << " " << height << "\n255\n" << rgb;
}

}  // namespace nimbrel::testing
