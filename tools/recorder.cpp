#include "tools/recorder.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "host/headless/headless.h"
#include "services/display.h"
#include "services/keyboard.h"
#include "show/show.h"
#include "tools/gif_writer.h"
#include "tools/icon.h"
#include "tools/png_image.h"

namespace nimbrel {

namespace {

// The whole show is filmed at 640 x 480, the 4:3 picture of both modes: a mode
// 13h pixel becomes 2 pixels wide and 2 or 3 tall (2.4 on average), by
// nearest neighbour, so the colour indices stay exact.
constexpr int filmWidth = 640, filmHeight = 480;

std::vector<std::uint8_t> FilmPicture(const IndexedImage& picture) {
  if (picture.width == filmWidth && picture.height == filmHeight) return picture.pixels;
  std::vector<std::uint8_t> film;
  film.reserve(filmWidth * filmHeight);
  for (int y = 0; y < filmHeight; ++y) {
    const int row = y * picture.height / filmHeight;
    for (int x = 0; x < filmWidth; ++x) {
      film.push_back(picture.pixels[static_cast<std::size_t>(row * picture.width +
                                                             x * picture.width / filmWidth)]);
    }
  }
  return film;
}

// Watches the run through the headless host's hooks.
class Recording {
 public:
  explicit Recording(const RecordOptions& options)
      : options_(options),
        nextFrameNs_(options.gifScene == 0 ? frameIntervalNs
                                           : std::numeric_limits<Nanoseconds>::max()) {
    if (options.gifPath.empty()) return;
    if (options.gifScene) {
      const ScreenMode mode = scenes[*options.gifScene].mode;
      const ModeGeometry geometry = GeometryOf(mode);
      film_.emplace(options.gifPath, geometry.width, geometry.height,
                    std::span(PaletteOf(mode)).first(geometry.colourCount));
    } else {
      film_.emplace(options.gifPath, filmWidth, filmHeight, std::span(defaultPalette));
    }
  }

  void ScreenRemoving() {
    const Nanoseconds nowNs = periodClock.periodNs;
    ++removals_;
    // The title starts when its screen is up: the start-up screen before it
    // is no scene.
    if (removals_ == static_cast<std::size_t>(scenes.front().openingRemovals)) {
      sceneStartNs_ = nowNs;
    }
    if (scene_ >= scenes.size() || removals_ != EndingRemoval(scene_)) return;
    const IndexedImage picture = CaptureScreen();
    const Nanoseconds startNs = std::exchange(sceneStartNs_, nowNs);
    sceneSpans_.push_back({startNs, nowNs});
    if (!options_.outDir.empty()) {
      WritePng(options_.outDir / (std::string(scenes[scene_].name) + ".png"), picture);
    }
    if (!options_.iconDir.empty() && scenes[scene_].name == iconScene) {
      for (const int size : iconSizes) {
        WritePng(options_.iconDir / ("nimbrel-" + std::to_string(size) + ".png"),
                 DrawIcon(picture, size));
      }
    }
    if (film_ && Filming()) {
      // Frames due since the last report show the scene's last picture.
      if (const int frames = FramesDue(nowNs); frames > 0) Film(picture, frames * frameDelayCs);
      const bool lastOfFilm = options_.gifScene.has_value();
      if (nowNs - startNs < frameIntervalNs || lastOfFilm) Film(picture, holdDelayCs);
    }
    ++scene_;
    // The film of the whole show counts its frames from the Enter at the title,
    // a film of one scene from the scene's start.
    if (options_.gifScene ? *options_.gifScene == scene_ : scene_ == 1) {
      nextFrameNs_ = nowNs + frameIntervalNs;
    }
  }

  void PeriodElapsed(Nanoseconds periodNs) {
    if (!film_) return;
    const int frames = FramesDue(periodNs);
    if (frames == 0 || !Filming()) return;
    const ScreenMode mode = display.mode.load(std::memory_order_relaxed);
    if (mode == ScreenMode::startupText) return;
    // In a one-scene film, the blank screen between two scenes is not filmed.
    if (options_.gifScene && mode != scenes[*options_.gifScene].mode) return;
    Film(CaptureScreen(), frames * frameDelayCs);
  }

  // Ends the film; the scenes' times, counted from the title's end.
  std::vector<SceneTime> Finish() {
    if (film_) film_->Finish();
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

  // The frames whose time has come by periodNs; the clock moves past them.
  int FramesDue(Nanoseconds periodNs) {
    int frames = 0;
    for (; nextFrameNs_ <= periodNs; nextFrameNs_ += frameIntervalNs) ++frames;
    return frames;
  }

  bool Filming() const { return !options_.gifScene || *options_.gifScene == scene_; }

  void Film(const IndexedImage& picture, int delayCs) {
    if (options_.gifScene) {
      film_->AddFrame(picture.pixels, delayCs);
    } else {
      film_->AddFrame(FilmPicture(picture), delayCs);
    }
  }

  const RecordOptions& options_;
  std::optional<GifWriter> film_;
  std::size_t scene_ = 0;     // the scene on the screen, or about to be
  std::size_t removals_ = 0;  // the screen's removals so far
  std::vector<Span> sceneSpans_;
  Nanoseconds sceneStartNs_ = 0;
  // A frame stands for the frameIntervalNs before this time and shows the
  // picture as it is at its end, with all that was drawn in it.
  Nanoseconds nextFrameNs_;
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

int RecordShow(const RecordOptions& options, std::vector<SceneTime>& sceneTimes) {
  HeadlessHost host;
  host.fixedTime = options.time;
  Recording recording(options);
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
