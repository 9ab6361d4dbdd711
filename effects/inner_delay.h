// The inner delay of the circle fill, the bouncing line and the circles of
// phear: delayCount counted from 1 to the limit, an empty step each (the
// loop runs limit times), every step costing what the period machine takes
// for it. The count is held in a local while it runs, so that the optimiser
// keeps it in a register (the host, told of the period clock on the way,
// never reads the show's values), and left in show.delayCount at the end.
#pragma once

#include "services/pace.h"
#include "services/show_state.h"

namespace nimbrel {

inline void InnerDelay(Single limit) {
  CountingSteps delay(Cost::innerDelayStep);
  Single delayCount;  // the show's, counted where nothing else reads it
  for (delayCount = 1; delayCount <= limit; delayCount = delayCount + 1) {
    delay.Step();
  }
  show.delayCount = delayCount;
}

}  // namespace nimbrel
