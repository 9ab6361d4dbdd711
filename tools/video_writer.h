// Films in the formats people share, written frame by frame with FFmpeg's
// libraries (libavformat, libavcodec, libswscale); the program never runs
// the ffmpeg command.
//
// The container and codec follow the file's name: .mp4 is H.264 in 4:2:0 with
// its index at the front (+faststart), for players that start before the end
// has come; .webm is VP9 in 4:2:0; .mkv is FFV1, lossless, in RGB, so every
// pixel keeps its colour. The muxer writes through the recorder's own
// temporary file (a SafeFile), and the second pass of +faststart, which
// reads back what was written, reads it from that file too: no other file is
// ever opened by name.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "tools/safe_file.h"

struct AVCodec;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct AVStream;
struct SwsContext;

namespace nimbrel {

enum class VideoKind { mp4, webm, mkv };

// The kind the file's extension names, or nothing.
std::optional<VideoKind> VideoKindOf(const std::filesystem::path& path);

// The extensions VideoKindOf knows, as the errors list them.
inline constexpr std::string_view videoExtensions = ".mp4, .webm or .mkv";

class VideoWriter {
 public:
  // Starts the file. Throws std::runtime_error naming an encoder this
  // system's libavcodec lacks, before any file is made, and FileError when
  // the file cannot be made.
  VideoWriter(const std::filesystem::path& path, VideoKind kind, int width, int height, int fps);
  // Without Finish the file is not made (nothing is left behind).
  ~VideoWriter();

  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // `count` frames in a row of one picture: width x height pixels of
  // 0xXXRRGGBB, row by row.
  void AddFrames(std::span<const std::uint32_t> xrgb, int count);
  // `count` more frames of the last picture added.
  void RepeatFrames(int count);
  std::uint64_t FramesWritten() const { return pts_; }

  // Writes what the encoder still holds and makes the file whole. Throws
  // FileError naming the path and the problem.
  void Finish();

 private:
  void Encode(const AVFrame* frame);
  [[noreturn]] void Fail(std::string_view what, int error);
  static int WritePacket(void* opaque, std::uint8_t* bytes, int size);
  static std::int64_t Seek(void* opaque, std::int64_t offset, int whence);
  static int ReadPacket(void* opaque, std::uint8_t* bytes, int size);
  static std::int64_t ReadSeek(void* opaque, std::int64_t offset, int whence);
  static int OpenForReading(AVFormatContext* format, AVIOContext** io, const char* url, int flags,
                            AVDictionary** options);
  static int CloseReading(AVFormatContext* format, AVIOContext* io);

  int width_, height_;
  std::uint64_t pts_ = 0;
  const AVCodec* encoder_;  // found before the file is made
  SafeFile file_;
  std::uint64_t position_ = 0, size_ = 0;  // where the muxer writes, and the file's length
  std::uint64_t readPosition_ = 0;         // where the second pass reads
  AVFormatContext* format_ = nullptr;
  AVIOContext* io_ = nullptr;
  AVCodecContext* codec_ = nullptr;
  AVStream* stream_ = nullptr;
  AVFrame* frame_ = nullptr;
  AVPacket* packet_ = nullptr;
  SwsContext* scaler_ = nullptr;
};

}  // namespace nimbrel
