// The show's numeric state: plain Single values, global to the show, 0 at
// program start, kept together in `show` so that they stay apart from every
// other name (y1 is also a C library function). The show's sequence and its
// effects both read and write them. Every scene sets the values it reads
// before reading them.
#pragma once

#include "services/single.h"

namespace nimbrel {

struct ShowState {
  Single busyCount = 0;
  Single passCount = 0;
  Single delayCount = 0;
  Single GreyLevel = 0;
  Single greyDirection = 0;
  Single x = 0, y = 0, radius = 0;
  Single x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0, x4 = 0, y4 = 0;
  Single runCount = 0, runLength = 0, stepIndex = 0;
  Single radiusDirection = 0;
  Single movingLeft = 0, movingRight = 0, movingUp = 0, movingDown = 0;
  Single drift = 0;
};

inline ShowState show;

inline void ResetShowState() {
  show = ShowState{};
}

}  // namespace nimbrel
