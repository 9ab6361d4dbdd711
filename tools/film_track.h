// The frames of a film in period time, whatever writes them.
//
// Frame n (from 1) of a film at `fps` frames a second stands at n/fps s of
// period time after the film's start and shows the picture as it stands
// then. The frame before each new screen shows the scene's last picture, all
// that was drawn in it: the track holds back its latest frame until the next
// one is due, and a scene that ends before another frame is due replaces it.
// A scene over in less than a frame's time, which no frame would show (the
// title, the credits and the closing line in the recorder), and the last
// scene of a one-scene film, are held for holdSeconds.
#pragma once

#include <cstdint>
#include <optional>

#include "services/pace.h"
#include "tools/png_image.h"

namespace nimbrel {

inline constexpr int holdSeconds = 2;

// Takes a film's frames: `count` frames in a row showing `picture`, in the
// order they are shown.
class FilmSink {
 public:
  virtual ~FilmSink() = default;
  virtual void AddFrames(const IndexedImage& picture, int count) = 0;
  // Makes the film whole once every frame is in.
  virtual void Finish() = 0;
};

// The period time of frame n of a film at fps frames a second, counted from
// its start, in whole nanoseconds rounded down.
constexpr Nanoseconds FrameTimeNs(std::uint64_t frame, int fps) {
  return frame * 1'000'000'000u / static_cast<std::uint64_t>(fps);
}

class FilmTrack {
 public:
  FilmTrack(FilmSink& sink, int fps) : sink_(sink), fps_(fps) {}

  // Frame 1 is due 1/fps s after originNs.
  void Start(Nanoseconds originNs) {
    originNs_ = originNs;
    frame_ = 1;
  }

  // The frames due by periodNs and not yet taken; none before the start.
  int Due(Nanoseconds periodNs) const;

  // Takes the frames due by periodNs, showing `picture`.
  void Advance(Nanoseconds periodNs, const IndexedImage& picture);

  // A scene from startNs to endNs has ended with `last` on the screen;
  // `hold` holds it whatever its length.
  void EndScene(Nanoseconds startNs, Nanoseconds endNs, const IndexedImage& last, bool hold);

  // Hands the held frames on and finishes the sink.
  void Finish();

  // The frames taken so far, held ones too.
  std::uint64_t Frames() const { return frames_; }

 private:
  void Hold(const IndexedImage& picture, int count);
  void Flush();

  FilmSink& sink_;
  int fps_;
  Nanoseconds originNs_ = 0;
  std::uint64_t frame_ = 0;  // the next frame due; 0 before the start
  // The latest frames, all showing one picture, not yet handed on.
  std::optional<IndexedImage> held_;
  int heldCount_ = 0;
  std::uint64_t frames_ = 0;
};

}  // namespace nimbrel
