// The show's numeric state: plain Single values, global to the show, 0 at
// program start. Every scene sets the values it reads before reading them.
#pragma once

#include "services/single.h"

namespace nimbrel {

inline Single busyCount;
inline Single passCount;
inline Single delayCount;
inline Single GreyLevel;
inline Single greyDirection;
inline Single x, y, radius;
inline Single x1, y1, x2, y2, x3, y3, x4, y4;
inline Single runCount, runLength, stepIndex;
inline Single radiusDirection;
inline Single movingLeft, movingRight, movingUp, movingDown;
inline Single drift;

inline void ResetShowState() {
  for (Single* value : {&busyCount,  &passCount,   &delayCount, &GreyLevel,  &greyDirection,
                        &x,          &y,           &radius,     &x1,         &y1,
                        &x2,         &y2,          &x3,         &y3,         &x4,
                        &y4,         &runCount,    &runLength,  &stepIndex,  &radiusDirection,
                        &movingLeft, &movingRight, &movingUp,   &movingDown, &drift}) {
    *value = 0;
  }
}

}  // namespace nimbrel
