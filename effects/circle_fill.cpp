// Circle fill: 5,999 circles at random centres with random radii, in a grey
// that sweeps 16 ... 26 ... 17 and round again. The first circle is in 16,
// black on the cleared screen, and so cannot be seen.
#include "effects/effects.h"
#include "services/circle.h"
#include "services/services.h"
#include "show/state.h"

namespace nimbrel {

void CircleFill() {
  GreyLevel = 16;
  greyDirection = 1;
  passCount = 1;
  do {
    for (delayCount = 1; delayCount <= 1000; delayCount = delayCount + 1) {
      CountStep(Cost::innerDelayStep);
    }
    x = ToSingle(FloorSingle(NextRandom() * 320.0) + 1);
    y = ToSingle(FloorSingle(NextRandom() * 200.0) + 1);
    radius = ToSingle(FloorSingle(NextRandom() * 40.0) + 1);
    DrawCircle(x, y, radius, RoundToInt(GreyLevel));
    if (GreyLevel == 16) greyDirection = 1;
    if (GreyLevel == 26) greyDirection = 2;
    if (greyDirection == 1) GreyLevel = GreyLevel + 1;
    if (greyDirection == 2) GreyLevel = GreyLevel - 1;
    passCount = passCount + 1;
  } while (passCount != 6000);
}

}  // namespace nimbrel
