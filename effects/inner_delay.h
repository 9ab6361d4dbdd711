// The inner delay of the circle fill, the bouncing line and the circles of
// phear: delayCount counted from 1 to the limit, an empty step each (the
// loop runs limit times), every step costing what the period machine takes
// for it.
#pragma once

#include "services/pace.h"
#include "services/show_state.h"

namespace nimbrel {

inline void InnerDelay(Single limit) {
  CountingSteps delay(Cost::innerDelayStep);
  for (show.delayCount = 1; show.delayCount <= limit; show.delayCount = show.delayCount + 1) {
    delay.Step();
  }
}

}  // namespace nimbrel
