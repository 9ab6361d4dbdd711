// The terminal host's services: the show held to the period machine's pace
// times --speed on the host's wall clock, at --time's time of day, and the
// last picture of an effect kept for the drawing thread when the show
// removes it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "host/common/nimbrel_options.h"
#include "host/common/paced_host.h"
#include "host/terminal/cells.h"
#include "services/display.h"
#include "services/pacer.h"

namespace nimbrel {

// The services' host: every call comes on the show's thread.
class TerminalShowHost final : public PacedHost {
 public:
  static constexpr int pictureBytes =
      GeometryOf(ScreenMode::vga13h).width * GeometryOf(ScreenMode::vga13h).height;

  TerminalShowHost(const NimbrelOptions& options, WallClock& clock, std::function<void()> wake)
      : PacedHost(options.time, options.speed, clock, std::move(wake)) {}

  // The start-up text mode is drawn when the show has ended: in this show it
  // is only ever blank, at the start (which the first frame paints over) and
  // at the end.
  void TextScreenChanged() override {}

  // An effect's picture is kept until the drawing thread has taken it; a
  // second removal before then (ClearScreen, then the change of mode) keeps
  // the first.
  void ScreenRemoving() override {
    if (display.mode.load(std::memory_order_relaxed) != ScreenMode::vga13h) return;
    if (lastPictureState_.load(std::memory_order_acquire) != empty) return;
    for (int i = 0; i < pictureBytes; ++i) {
      lastPicture_[static_cast<std::size_t>(i)].store(
          display.pixels[static_cast<std::size_t>(i)].load(std::memory_order_relaxed),
          std::memory_order_relaxed);
    }
    lastPictureState_.store(filled, std::memory_order_release);
  }

  // The drawing thread's side.
  bool LastPictureWaiting() const {
    return lastPictureState_.load(std::memory_order_acquire) == filled;
  }
  DisplaySnapshot TakeLastPicture() {
    DisplaySnapshot snapshot{ScreenMode::vga13h, std::vector<std::uint8_t>(pictureBytes)};
    for (int i = 0; i < pictureBytes; ++i) {
      snapshot.pixels[static_cast<std::size_t>(i)] =
          lastPicture_[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    }
    lastPictureState_.store(empty, std::memory_order_release);
    return snapshot;
  }

 private:
  static constexpr int empty = 0, filled = 1;

  std::array<std::atomic<std::uint8_t>, pictureBytes> lastPicture_{};
  std::atomic<int> lastPictureState_{empty};
};

}  // namespace nimbrel
