// Circle fill: 5,999 circles at random centres with random radii, in a grey
// that sweeps 16 ... 26 ... 17 and round again. The first circle is in 16,
// black on the cleared screen, and so cannot be seen.
#include "effects/effects.h"
#include "effects/grey_sweep.h"
#include "effects/inner_delay.h"
#include "services/circle.h"
#include "services/services.h"
#include "services/show_state.h"

namespace nimbrel {

void CircleFill() {
  show.GreyLevel = 16;
  show.greyDirection = 1;
  show.passCount = 1;
  do {
    InnerDelay(1000);
    show.x = ToSingle(FloorSingle(NextRandom() * 320.0) + 1);
    show.y = ToSingle(FloorSingle(NextRandom() * 200.0) + 1);
    show.radius = ToSingle(FloorSingle(NextRandom() * 40.0) + 1);
    DrawCircle(show.x, show.y, show.radius, RoundToInt(show.GreyLevel));
    SweepGrey();
    show.passCount = show.passCount + 1;
  } while (show.passCount != 6000);
}

}  // namespace nimbrel
