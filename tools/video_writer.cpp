/*
 * Encodes pictures with libavcodec and lets libavformat's muxer write the container, through
 * callbacks, into a SafeFile. AddFrames converts a picture into the one reused frame_,
 * RepeatFrames stamps it with successive times, and Encode passes the resulting packets to the
 * muxer. The muxer's bytes arrive at WritePacket and Seek, which share position_ and size_, while
 * a second set of callbacks with its own readPosition_ reads the file back. A film needs AddFrames
 * before any RepeatFrames, and Finish once at the end; without Finish nothing is committed.
 */
#include "tools/video_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

namespace nimbrel {

namespace {

struct Format {
  std::string_view extension;
  VideoKind kind;
  const char* muxer;
  const char* encoder;
  const char* codecName;  // as the user knows it
};

// A new VideoKind needs a row here and a case in Configure: FormatOf relies on finding its row.
// The muxer and encoder strings are looked up by FFmpeg and must be its own names.
constexpr std::array formats = {
    Format{".mp4", VideoKind::mp4, "mp4", "libx264", "H.264"},
    Format{".webm", VideoKind::webm, "webm", "libvpx-vp9", "VP9"},
    Format{".mkv", VideoKind::mkv, "matroska", "ffv1", "FFV1"},
};

const Format& FormatOf(VideoKind kind) {
  return *std::find_if(formats.begin(), formats.end(),
                       [kind](const Format& format) { return format.kind == kind; });
}

// Looks the encoder up by name, not by codec, because Configure's options belong to these
// particular encoders.
const AVCodec* FindEncoder(VideoKind kind) {
  const Format& format = FormatOf(kind);
  const AVCodec* encoder = avcodec_find_encoder_by_name(format.encoder);
  if (!encoder) {
    throw std::runtime_error(std::string("this system's libavcodec has no ") + format.encoder +
                             " encoder for " + format.codecName + " (" +
                             std::string(format.extension) + " films)");
  }
  return encoder;
}

std::string ErrorText(int error) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(error, text, sizeof text);
  return text;
}

// The encoders' settings, chosen for this show, whose effects fill the screen
// with fine detail: each keeps every frame's luma within 45 dB of the exact
// picture (docs/recorder.md gives what was measured). VP9's constant quality
// needs a bit rate of 0; its real-time mode is the one fast enough here.
void Configure(VideoKind kind, AVCodecContext* codec, AVDictionary** options) {
  // The pixel format set here is read again for frame_ and for the scaler's output, so the three
  // agree. 4:2:0 keeps one chroma sample for 2 x 2 pixels, 640 x 480 of them for a 1280 x 960
  // picture, so both sides must be even.
  switch (kind) {
    case VideoKind::mp4:
      codec->pix_fmt = AV_PIX_FMT_YUV420P;
      av_dict_set(options, "preset", "veryfast", 0);
      av_dict_set(options, "crf", "18", 0);
      break;
    case VideoKind::webm:
      codec->pix_fmt = AV_PIX_FMT_YUV420P;
      codec->bit_rate = 0;
      av_dict_set(options, "crf", "4", 0);
      av_dict_set(options, "deadline", "realtime", 0);
      av_dict_set(options, "cpu-used", "8", 0);
      av_dict_set(options, "row-mt", "1", 0);
      // A base 2 logarithm: 2 asks for four columns. VP9 wants at least 256 pixels in each, so a
      // film 1280 wide gets four of 320, one 640 wide only two.
      av_dict_set(options, "tile-columns", "2", 0);
      break;
    case VideoKind::mkv:
      // The layout of the 32-bit pixels AddFrames is given, so the lossless film stays RGB and
      // loses nothing to a YUV conversion.
      codec->pix_fmt = AV_PIX_FMT_0RGB32;
      av_dict_set(options, "level", "3", 0);
      av_dict_set(options, "slices", "12", 0);
      av_dict_set(options, "slicecrc", "1", 0);
      break;
  }
  if (kind != VideoKind::mkv) {
    // Said in the stream, so that players convert back as it was converted.
    codec->colorspace = AVCOL_SPC_BT709;
    codec->color_primaries = AVCOL_PRI_BT709;
    codec->color_trc = AVCOL_TRC_BT709;
    codec->color_range = AVCOL_RANGE_MPEG;
  }
}

}  // namespace

// The match is exact and looks at the last extension only: "a.mp4.mkv" is an mkv film, "a.MP4" is
// none.
std::optional<VideoKind> VideoKindOf(const std::filesystem::path& path) {
  const std::string extension = path.extension().string();
  for (const Format& format : formats) {
    if (extension == format.extension) return format.kind;
  }
  return std::nullopt;
}

VideoWriter::VideoWriter(const std::filesystem::path& path, VideoKind kind, int width, int height,
                         int fps)
    : width_(width), height_(height), encoder_(FindEncoder(kind)), file_(path) {
  const Format& format = FormatOf(kind);
  av_log_set_level(AV_LOG_ERROR);
  // The muxer is chosen by name, not guessed from the path. The path is kept as format_->url,
  // which OpenForReading compares with later.
  int error = avformat_alloc_output_context2(&format_, nullptr, format.muxer, path.c_str());
  if (error < 0) Fail("cannot start the container", error);
  // Every byte goes through the temporary file, which the muxer may go back
  // over (the sizes it writes last, the index +faststart moves to the front).
  constexpr int ioBufferBytes = 256 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferBytes));
  // The callbacks get `this` as their opaque pointer, so the writer must stay at one address while
  // io_ lives.
  io_ = buffer ? avio_alloc_context(buffer, ioBufferBytes, 1, this, nullptr, WritePacket, Seek)
               : nullptr;
  if (!io_) {
    av_free(buffer);
    Fail("out of memory", AVERROR(ENOMEM));
  }
  format_->pb = io_;
  format_->flags |= AVFMT_FLAG_CUSTOM_IO;
  format_->opaque = this;
  format_->io_open = OpenForReading;
  format_->io_close2 = CloseReading;

  stream_ = avformat_new_stream(format_, nullptr);
  codec_ = avcodec_alloc_context3(encoder_);
  frame_ = av_frame_alloc();
  packet_ = av_packet_alloc();
  if (!stream_ || !codec_ || !frame_ || !packet_) Fail("out of memory", AVERROR(ENOMEM));
  codec_->width = width;
  codec_->height = height;
  // One tick is one frame, so a frame's time is simply its number: at 60 fps, frame 90 stands at
  // 1.5 s.
  codec_->time_base = {1, fps};
  codec_->framerate = {fps, 1};
  codec_->thread_count = 0;  // as many as the machine has cores
  // Such containers hold the codec's headers once, in their own header. The flag must be set
  // before avcodec_open2, which makes those headers.
  if (format_->oformat->flags & AVFMT_GLOBALHEADER) codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  AVDictionary* options = nullptr;
  Configure(kind, codec_, &options);
  error = avcodec_open2(codec_, encoder_, &options);
  av_dict_free(&options);
  if (error < 0) Fail(std::string("cannot start the ") + format.encoder + " encoder", error);
  // Only after the open, as the codec's headers are copied from the opened encoder.
  error = avcodec_parameters_from_context(stream_->codecpar, codec_);
  if (error < 0) Fail("cannot describe the stream", error);
  stream_->time_base = codec_->time_base;
  stream_->avg_frame_rate = codec_->framerate;

  frame_->format = codec_->pix_fmt;
  frame_->width = width;
  frame_->height = height;
  error = av_frame_get_buffer(frame_, 0);
  if (error < 0) Fail("out of memory", error);
  scaler_ = sws_getContext(width, height, AV_PIX_FMT_0RGB32, width, height, codec_->pix_fmt,
                           SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INP, nullptr, nullptr,
                           nullptr);
  if (!scaler_) Fail("cannot convert the pictures' colours", AVERROR(EINVAL));
  if (kind != VideoKind::mkv) {
    // Full-range RGB to limited-range BT.709, as the stream says.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // The 1 marks the source as full range, the first 0 the result as limited: black 0 becomes
    // luma 16, white 255 becomes 235. The last three leave brightness, contrast and saturation
    // alone, 1 << 16 being 1.0 in 16.16 fixed point.
    sws_setColorspaceDetails(scaler_, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
  }

  options = nullptr;
  if (kind == VideoKind::mp4) av_dict_set(&options, "movflags", "+faststart", 0);
  // The muxer may replace stream_->time_base here, which is why Encode rescales every packet.
  error = avformat_write_header(format_, &options);
  av_dict_free(&options);
  if (error < 0) Fail("cannot write the header", error);
}

VideoWriter::~VideoWriter() {
  sws_freeContext(scaler_);
  av_packet_free(&packet_);
  av_frame_free(&frame_);
  avcodec_free_context(&codec_);
  if (format_) {
    format_->pb = nullptr;
    avformat_free_context(format_);
  }
  if (io_) {
    // Freed through io_, since avio may have replaced the buffer it was first given.
    av_freep(&io_->buffer);
    avio_context_free(&io_);
  }
}

void VideoWriter::AddFrames(std::span<const std::uint32_t> xrgb, int count) {
  // frame_ is left as it was, so a later RepeatFrames still repeats the older picture.
  if (count < 1) return;
  if (xrgb.size() != static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_)) {
    throw std::invalid_argument("a film's frame of the wrong size");
  }
  // The encoder may still hold the last frame's buffer.
  int error = av_frame_make_writable(frame_);
  if (error < 0) Fail("out of memory", error);
  const std::uint8_t* source[] = {reinterpret_cast<const std::uint8_t*>(xrgb.data())};
  const int sourceStride[] = {width_ * 4};
  sws_scale(scaler_, source, sourceStride, 0, height_, frame_->data, frame_->linesize);
  RepeatFrames(count);
}

// Encodes what frame_ already holds, with no new conversion. Times must keep rising even for equal
// pictures: with pts_ at 10, a count of 3 sends 10, 11 and 12.
void VideoWriter::RepeatFrames(int count) {
  for (int i = 0; i < count; ++i) {
    frame_->pts = static_cast<std::int64_t>(pts_++);
    Encode(frame_);
  }
}

// One frame may yield no packet or several, so packets are taken until the encoder wants more
// input (EAGAIN) or is drained (EOF). A null frame starts the draining, after which no more frames
// are accepted.
void VideoWriter::Encode(const AVFrame* frame) {
  int error = avcodec_send_frame(codec_, frame);
  if (error < 0) Fail("the encoder failed", error);
  while ((error = avcodec_receive_packet(codec_, packet_)) >= 0) {
    // From frames to the container's ticks: with milliseconds there, frame 90 at 60 fps becomes
    // 1500.
    av_packet_rescale_ts(packet_, codec_->time_base, stream_->time_base);
    packet_->stream_index = stream_->index;
    error = av_interleaved_write_frame(format_, packet_);
    if (error < 0) Fail("cannot write a frame", error);
  }
  if (error != AVERROR(EAGAIN) && error != AVERROR_EOF) Fail("the encoder failed", error);
}

void VideoWriter::Finish() {
  // The encoder's held packets must come out before the trailer, and the trailer's bytes leave
  // avio's buffer only with the flush. The error is read after that, so that a failed last write
  // stops the commit.
  Encode(nullptr);
  int error = av_write_trailer(format_);
  if (error < 0) Fail("cannot finish the film", error);
  avio_flush(io_);
  if (io_->error < 0) Fail("cannot write", io_->error);
  file_.Commit();
}

void VideoWriter::Fail(std::string_view what, int error) {
  // A failed write says the system's own reason (SafeFile keeps it).
  file_.Fail(std::string(what) + ": " + ErrorText(error));
}

int VideoWriter::WritePacket(void* opaque, std::uint8_t* bytes, int size) {
  auto& writer = *static_cast<VideoWriter*>(opaque);
  if (!writer.file_.WriteAt(bytes, static_cast<std::size_t>(size), writer.position_)) {
    return AVERROR(EIO);
  }
  writer.position_ += static_cast<std::uint64_t>(size);
  // The furthest byte written, not the last: going back to 100 in a file of 1000 and writing 8
  // leaves the size at 1000.
  writer.size_ = std::max(writer.size_, writer.position_);
  return size;
}

namespace {

// Moves `position` in a file of `size` bytes as avio asks; the new position,
// the size for AVSEEK_SIZE, or an error.
std::int64_t MovePosition(std::uint64_t& position, std::uint64_t size, std::int64_t offset,
                          int whence) {
  std::int64_t target = 0;
  // AVSEEK_FORCE is a flag added to the real request. AVSEEK_SIZE only asks, and moves nothing.
  switch (whence & ~AVSEEK_FORCE) {
    case AVSEEK_SIZE:
      return static_cast<std::int64_t>(size);
    case SEEK_SET:
      target = offset;
      break;
    case SEEK_CUR:
      target = static_cast<std::int64_t>(position) + offset;
      break;
    case SEEK_END:
      target = static_cast<std::int64_t>(size) + offset;
      break;
    default:
      return AVERROR(EINVAL);
  }
  if (target < 0) return AVERROR(EINVAL);
  position = static_cast<std::uint64_t>(target);
  return target;
}

}  // namespace

std::int64_t VideoWriter::Seek(void* opaque, std::int64_t offset, int whence) {
  auto& writer = *static_cast<VideoWriter*>(opaque);
  return MovePosition(writer.position_, writer.size_, offset, whence);
}

// Reading has a position of its own, so the muxer can read in one place while it writes in
// another.
std::int64_t VideoWriter::ReadSeek(void* opaque, std::int64_t offset, int whence) {
  auto& writer = *static_cast<VideoWriter*>(opaque);
  return MovePosition(writer.readPosition_, writer.size_, offset, whence);
}

int VideoWriter::ReadPacket(void* opaque, std::uint8_t* bytes, int size) {
  auto& writer = *static_cast<VideoWriter*>(opaque);
  const std::int64_t read =
      writer.file_.ReadAt(bytes, static_cast<std::size_t>(size), writer.readPosition_);
  if (read < 0) return AVERROR(EIO);
  // avio expects the end of the file as an error code, not as a count of 0.
  if (read == 0) return AVERROR_EOF;
  writer.readPosition_ += static_cast<std::uint64_t>(read);
  return static_cast<int>(read);
}

// The mp4 muxer's +faststart reads the file it wrote back from its start,
// opening it again by name; it is given the temporary file instead, and no
// other file is opened.
int VideoWriter::OpenForReading(AVFormatContext* format, AVIOContext** io, const char* url,
                                int flags, AVDictionary** /*options*/) {
  auto& writer = *static_cast<VideoWriter*>(format->opaque);
  if (flags != AVIO_FLAG_READ || std::strcmp(url, writer.format_->url) != 0) {
    return AVERROR(EPERM);
  }
  constexpr int readBufferBytes = 256 * 1024;
  auto* buffer = static_cast<unsigned char*>(av_malloc(readBufferBytes));
  *io = buffer
            ? avio_alloc_context(buffer, readBufferBytes, 0, &writer, ReadPacket, nullptr, ReadSeek)
            : nullptr;
  if (!*io) {
    av_free(buffer);
    return AVERROR(ENOMEM);
  }
  // There is one read position for the writer, so a new reader starts it over and only one can be
  // open at a time.
  writer.readPosition_ = 0;
  return 0;
}

// Frees the reader only; the file itself belongs to file_ and stays open for the muxer's writes.
int VideoWriter::CloseReading(AVFormatContext* /*format*/, AVIOContext* io) {
  av_freep(&io->buffer);
  avio_context_free(&io);
  return 0;
}

}  // namespace nimbrel
