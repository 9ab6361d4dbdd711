#include "tools/recorder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

#include "host/headless/headless.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "show/show.h"
#include "tools/film_picture.h"
#include "tools/gif_writer.h"
#include "tools/icon.h"
#include "tools/png_image.h"
#include "tools/video_writer.h"

namespace nimbrel {

namespace {

// The GIF film: the whole show in the film picture and the default VGA
// palette, one scene at its own size and palette.
class GifSink final : public FilmSink {
 public:
  GifSink(const std::filesystem::path& path, std::optional<std::size_t> scene)
      : wholeShow_(!scene),
        writer_(path, wholeShow_ ? filmWidth : GeometryOf(scenes[*scene].mode).width,
                wholeShow_ ? filmHeight : GeometryOf(scenes[*scene].mode).height,
                wholeShow_ ? std::span<const Rgb6>(defaultPalette)
                           : std::span(PaletteOf(scenes[*scene].mode))
                                 .first(GeometryOf(scenes[*scene].mode).colourCount)) {}

  void AddFrames(const IndexedImage& picture, int count) override {
    writer_.AddFrame(wholeShow_ ? FilmPicture(picture) : picture.pixels, count * frameDelayCs);
  }
  void Finish() override { writer_.Finish(); }

 private:
  bool wholeShow_;
  GifWriter writer_;
};

// The video film: the lossless one in the film picture, the others in the
// window's picture at their size, enlarged as the window enlarges it.
class VideoSink final : public FilmSink {
 public:
  VideoSink(const std::filesystem::path& path, VideoKind kind, int scale, int fps)
      : lossless_(kind == VideoKind::mkv),
        width_(lossless_ ? filmWidth : filmWidth * scale),
        height_(lossless_ ? filmHeight : filmHeight * scale),
        writer_(path, kind, width_, height_, fps) {
    for (std::size_t i = 0; i < graphicsModes.size(); ++i) {
      const ModeGeometry mode = GeometryOf(graphicsModes[i]);
      colours_[i] = XrgbColoursOf(graphicsModes[i]);
      if (!lossless_) {
        enlargements_[i] = Enlargement(mode.width, mode.height, width_, height_, colours_[i]);
      }
    }
    if (!lossless_) frame_.resize(static_cast<std::size_t>(width_) * height_);
  }

  void AddFrames(const IndexedImage& picture, int count) override {
    // A still screen is converted once.
    if (picture.pixels == last_.pixels && picture.palette == last_.palette &&
        picture.width == last_.width) {
      writer_.RepeatFrames(count);
      return;
    }
    last_ = picture;
    const std::size_t mode = ModeOf(picture);
    if (lossless_) {
      writer_.AddFrames(ColoursOf(FilmPicture(picture), colours_[mode]), count);
      return;
    }
    enlargements_[mode].DrawWhole(picture.pixels.data(),
                                  reinterpret_cast<std::uint8_t*>(frame_.data()), width_ * 4);
    writer_.AddFrames(frame_, count);
  }
  void Finish() override { writer_.Finish(); }

 private:
  static constexpr std::array graphicsModes = {ScreenMode::vga12h, ScreenMode::vga13h};

  // The graphics mode a picture is of, by its size.
  static std::size_t ModeOf(const IndexedImage& picture) {
    for (std::size_t i = 0; i < graphicsModes.size(); ++i) {
      const ModeGeometry mode = GeometryOf(graphicsModes[i]);
      if (mode.width == picture.width && mode.height == picture.height) return i;
    }
    throw std::invalid_argument("a picture of no graphics mode");
  }

  bool lossless_;
  int width_, height_;
  VideoWriter writer_;
  std::array<Colours, graphicsModes.size()> colours_{};
  std::array<Enlargement, graphicsModes.size()> enlargements_{};
  std::vector<std::uint32_t> frame_;
  IndexedImage last_;  // the picture of the frames last added
};

// Watches the run through the headless host's hooks.
class Recording {
 public:
  Recording(const RecordOptions& options, Nanoseconds filmedNs)
      : options_(options), filmedNs_(filmedNs) {
    if (!options.filmPath.empty()) {
      // VideoKindOf is checked with the options; a name without a kind is a caller's fault.
      const std::optional<VideoKind> kind = VideoKindOf(options.filmPath);
      if (!kind) throw std::invalid_argument("not a video film's name");
      video_.emplace(options.filmPath, *kind, options.filmScale, options.filmFps);
      tracks_.emplace_back(*video_, options.filmFps);
    }
    if (!options.gifPath.empty()) {
      gif_.emplace(options.gifPath, options.gifScene);
      tracks_.emplace_back(*gif_, gifFps);
    }
  }

  void ScreenRemoving() {
    const Nanoseconds nowNs = periodClock.periodNs;
    ++removals_;
    // The title starts when its screen is up: the start-up screen before it
    // is no scene.
    if (removals_ == static_cast<std::size_t>(scenes.front().openingRemovals)) {
      sceneStartNs_ = nowNs;
      if (options_.gifScene == 0) StartFilms(nowNs);
    }
    if (scene_ >= scenes.size() || removals_ != EndingRemoval(scene_)) return;
    const Nanoseconds startNs = std::exchange(sceneStartNs_, nowNs);
    sceneSpans_.push_back({startNs, nowNs});
    const bool icons = !options_.iconDir.empty() && scenes[scene_].name == iconScene;
    const bool filming = !tracks_.empty() && Filming();
    if (!options_.outDir.empty() || icons || filming) {
      const IndexedImage picture = CaptureScreen();
      if (!options_.outDir.empty()) {
        WritePng(options_.outDir / (std::string(scenes[scene_].name) + ".png"), picture);
      }
      if (icons) {
        for (const int size : iconSizes) {
          WritePng(options_.iconDir / ("nimbrel-" + std::to_string(size) + ".png"),
                   DrawIcon(picture, size));
        }
      }
      if (filming) {
        const bool lastOfFilm = options_.gifScene.has_value();
        for (FilmTrack& track : tracks_) track.EndScene(startNs, nowNs, picture, lastOfFilm);
        Progress(nowNs);
      }
    }
    ++scene_;
    // The film of the whole show counts its frames from the Enter at the title,
    // a film of one scene from the scene's start.
    if (options_.gifScene ? *options_.gifScene == scene_ : scene_ == 1) StartFilms(nowNs);
  }

  void PeriodElapsed(Nanoseconds periodNs) {
    if (tracks_.empty() || !Filming()) return;
    const bool due =
        std::any_of(tracks_.begin(), tracks_.end(),
                    [periodNs](const FilmTrack& track) { return track.Due(periodNs); });
    if (!due) return;
    const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
    if (mode == ScreenMode::startupText) return;
    // In a one-scene film, the blank screen between two scenes is not filmed.
    if (options_.gifScene && mode != scenes[*options_.gifScene].mode) return;
    const IndexedImage picture = CaptureScreen();
    for (FilmTrack& track : tracks_) track.Advance(periodNs, picture);
    Progress(periodNs);
  }

  // Ends the films; the scenes' times, counted from the title's end.
  std::vector<SceneTime> Finish() {
    for (FilmTrack& track : tracks_) track.Finish();
    std::vector<SceneTime> times;
    if (sceneSpans_.empty()) return times;
    const auto originNs = static_cast<std::int64_t>(sceneSpans_.front().endNs);
    for (std::size_t i = 0; i < sceneSpans_.size(); ++i) {
      const auto startNs = static_cast<std::int64_t>(sceneSpans_[i].startNs);
      const auto endNs = static_cast<std::int64_t>(sceneSpans_[i].endNs);
      times.push_back({scenes[i].name, startNs - originNs, endNs - startNs});
    }
    return times;
  }

 private:
  struct Span {
    Nanoseconds startNs, endNs;
  };

  bool Filming() const { return !options_.gifScene || *options_.gifScene == scene_; }

  void StartFilms(Nanoseconds nowNs) {
    filmStartNs_ = nowNs;
    for (FilmTrack& track : tracks_) track.Start(nowNs);
  }

  void Progress(Nanoseconds nowNs) {
    if (!options_.onFilmProgress || filmedNs_ == 0) return;
    const double share =
        std::min(1.0, static_cast<double>(nowNs - filmStartNs_) / static_cast<double>(filmedNs_));
    options_.onFilmProgress(share, tracks_.front().Frames());
  }

  const RecordOptions& options_;
  Nanoseconds filmedNs_;  // the period time filmed, when known; else 0
  // The tracks take the films' frames in the order made, the video's first.
  std::optional<VideoSink> video_;
  std::optional<GifSink> gif_;
  std::vector<FilmTrack> tracks_;
  std::size_t scene_ = 0;     // the scene on the screen, or about to be
  std::size_t removals_ = 0;  // the screen's removals so far
  std::vector<Span> sceneSpans_;
  Nanoseconds sceneStartNs_ = 0, filmStartNs_ = 0;
};

// The whole number of milliseconds nearest to ns, halves upwards.
std::int64_t NearestMs(std::int64_t ns) {
  const std::int64_t shifted = ns + 500'000;
  return shifted >= 0 ? shifted / 1'000'000 : -((-shifted + 999'999) / 1'000'000);
}

std::string Seconds(std::int64_t ms) {
  const std::int64_t whole = ms < 0 ? -ms : ms;
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%03lld", ms < 0 ? "-" : "",
                static_cast<long long>(whole / 1000), static_cast<long long>(whole % 1000));
  return text;
}

}  // namespace

std::string FormatReport(std::span<const SceneTime> times, double speed) {
  auto atSpeed = [speed](std::int64_t ns) {
    return static_cast<std::int64_t>(std::llround(static_cast<double>(ns) / speed));
  };
  std::string report;
  for (const SceneTime& scene : times) {
    const std::int64_t startMs = NearestMs(atSpeed(scene.startNs));
    const std::int64_t endMs = NearestMs(atSpeed(scene.startNs + scene.lengthNs));
    report +=
        std::string(scene.name) + " " + Seconds(startMs) + " " + Seconds(endMs - startMs) + "\n";
  }
  return report;
}

namespace {

// The period time the films take, from a first run that makes nothing (it
// takes a fraction of a second).
Nanoseconds FilmedNs(const RecordOptions& options) {
  std::vector<SceneTime> times;
  RecordShow({options.time, {}, {}, {}, {}}, times);
  if (times.empty()) return 0;
  if (options.gifScene) return static_cast<Nanoseconds>(times[*options.gifScene].lengthNs);
  return static_cast<Nanoseconds>(times.back().startNs + times.back().lengthNs);
}

}  // namespace

int RecordShow(const RecordOptions& options, std::vector<SceneTime>& sceneTimes) {
  const bool films = !options.gifPath.empty() || !options.filmPath.empty();
  const Nanoseconds filmedNs = films && options.onFilmProgress ? FilmedNs(options) : 0;
  HeadlessHost host;
  host.fixedTime = options.time;
  Recording recording(options, filmedNs);
  host.onScreenRemoving = [&] { recording.ScreenRemoving(); };
  host.onPeriodElapsed = [&](Nanoseconds periodNs) { recording.PeriodElapsed(periodNs); };
  keyQueue.Clear();
  keyQueue.Push(enterKey);  // the title's wait
  keyQueue.Push(enterKey);  // the credits' wait
  const int status = RunShow(host);
  sceneTimes = recording.Finish();
  return status;
}

int RecordShow(const RecordOptions& options) {
  std::vector<SceneTime> sceneTimes;
  return RecordShow(options, sceneTimes);
}

}  // namespace nimbrel
