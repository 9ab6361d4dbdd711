// When the window draws its next frame. There is no vsync: the window keeps
// the display's refresh rate on the wall clock, one frame each interval from
// the first, and frames missed (a slow draw, the program stopped) are let go
// rather than drawn in a burst.
#pragma once

#include "services/pace.h"

namespace nimbrel {

class FrameCadence {
 public:
  // The frame rate when the display reports none (0 Hz).
  static constexpr int fallbackRefreshHz = 60;

  // The display's rate as SDL reports it, 0 or less when it reports none.
  void SetRefreshHz(int refreshHz) {
    frameNs_ =
        1'000'000'000 / static_cast<Nanoseconds>(refreshHz > 0 ? refreshHz : fallbackRefreshHz);
  }

  Nanoseconds NextNs() const { return nextNs_; }
  bool Due(Nanoseconds nowNs) const { return nowNs >= nextNs_; }
  // A frame was drawn at nowNs.
  void Drawn(Nanoseconds nowNs) {
    nextNs_ += frameNs_;
    if (nextNs_ <= nowNs) nextNs_ = nowNs + frameNs_;
  }

 private:
  Nanoseconds frameNs_ = 1'000'000'000 / fallbackRefreshHz;
  Nanoseconds nextNs_ = 0;
};

}  // namespace nimbrel
