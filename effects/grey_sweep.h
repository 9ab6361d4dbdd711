// The grey sweep of the circle fill, the bouncing line and the circles of
// phear: GreyLevel turns at 16 and 26, then steps one level along
// greyDirection (1 rising, 2 falling), so that it runs 16 ... 26 ... 17 and
// round again. The pillar generator steps before it turns, between 17 and
// 27, and keeps its own.
#pragma once

#include "services/show_state.h"

namespace nimbrel {

inline void SweepGrey() {
  if (show.GreyLevel == 16) show.greyDirection = 1;
  if (show.GreyLevel == 26) show.greyDirection = 2;
  if (show.greyDirection == 1) show.GreyLevel = show.GreyLevel + 1;
  if (show.greyDirection == 2) show.GreyLevel = show.GreyLevel - 1;
}

}  // namespace nimbrel
