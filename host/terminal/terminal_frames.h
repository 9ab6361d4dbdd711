// When the terminal host makes its next frame: at most framesPerSecond a
// second, a frame interval after the last one was made. Time a slow terminal
// took is not made up: the frame after a late one is an interval later.
#pragma once

#include "services/pace.h"

namespace nimbrel {

class TerminalFrames {
 public:
  static constexpr int framesPerSecond = 30;

  Nanoseconds NextNs() const { return nextNs_; }
  // Whether a frame is due at nowNs; when it is, the next is an interval on.
  bool Take(Nanoseconds nowNs) {
    if (nowNs < nextNs_) return false;
    nextNs_ = nowNs + frameNs;
    return true;
  }

 private:
  static constexpr Nanoseconds frameNs = 1'000'000'000 / framesPerSecond;
  Nanoseconds nextNs_ = 0;
};

}  // namespace nimbrel
