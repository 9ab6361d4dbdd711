#include "tools/film_track.h"

#include <utility>

namespace nimbrel {

int FilmTrack::Due(Nanoseconds periodNs) const {
  if (frame_ == 0 || periodNs < originNs_) return 0;
  int due = 0;
  while (FrameTimeNs(frame_ + static_cast<std::uint64_t>(due), fps_) <= periodNs - originNs_) {
    ++due;
  }
  return due;
}

void FilmTrack::Advance(Nanoseconds periodNs, const IndexedImage& picture) {
  const int due = Due(periodNs);
  if (due == 0) return;
  frame_ += static_cast<std::uint64_t>(due);
  Hold(picture, due);
}

void FilmTrack::EndScene(Nanoseconds startNs, Nanoseconds endNs, const IndexedImage& last,
                         bool hold) {
  // A scene as long as a frame's time has a frame in it: the latest one.
  const bool seen = (endNs - startNs) * static_cast<std::uint64_t>(fps_) >= 1'000'000'000u;
  if (Due(endNs) > 0) {
    Advance(endNs, last);
  } else if (seen && held_) {
    // The latest frame is this scene's: it shows the scene's end instead.
    if (heldCount_ > 1) sink_.AddFrames(*held_, heldCount_ - 1);
    held_ = last;
    heldCount_ = 1;
  }
  if (!seen || hold) Hold(last, holdSeconds * fps_);
}

void FilmTrack::Finish() {
  Flush();
  sink_.Finish();
}

void FilmTrack::Hold(const IndexedImage& picture, int count) {
  Flush();
  held_ = picture;
  heldCount_ = count;
  frames_ += static_cast<std::uint64_t>(count);
}

void FilmTrack::Flush() {
  if (held_) sink_.AddFrames(*held_, heldCount_);
  held_.reset();
  heldCount_ = 0;
}

}  // namespace nimbrel
