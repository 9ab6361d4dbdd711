// Everything the show stands on, and the reset to the state at program start.
#pragma once

#include "services/display.h"
#include "services/keyboard.h"
#include "services/pace.h"
#include "services/random.h"
#include "services/runtime_error.h"
#include "services/single.h"

namespace nimbrel {

// The display, the generator and the period clock as at program start. The key
// queue is left alone: keystrokes typed before the start are read by the show.
inline void ResetServices() {
  ResetDisplay();
  ResetRandom();
  periodClock = {};
}

}  // namespace nimbrel
