// Pillar generator: four points creep out from (159, 99), one pixel a pass on
// one axis and a shared random drift of 0 or 1 on the other, each jumping back
// to column 160 or row 100 when it reaches its limit. The limits are tested
// after the moves and before the draw, so no limit value is ever drawn; point
// 4's row limit is 198, not 200.
#include "effects/effects.h"
#include "services/services.h"
#include "show/state.h"

namespace nimbrel {

void PillarGenerator() {
  GreyLevel = 17;
  greyDirection = 1;
  x1 = x2 = x3 = x4 = 159;
  y1 = y2 = y3 = y4 = 99;
  passCount = 0;
  do {
    drift = ToSingle(FloorSingle(NextRandom() * 2.0));

    if (x1 == 320) x1 = 160;
    if (y1 == 200) y1 = 100;
    if (x2 == 320) x2 = 160;
    if (y2 == 0) y2 = 100;
    if (x3 == 0) x3 = 160;
    if (y3 == 0) y3 = 100;
    if (x4 == 0) x4 = 160;
    if (y4 == 198) y4 = 100;

    PlotPixel(x1, y1, RoundToInt(GreyLevel));
    PlotPixel(x2, y2, RoundToInt(GreyLevel));
    PlotPixel(x3, y3, RoundToInt(GreyLevel));
    PlotPixel(x4, y4, RoundToInt(GreyLevel));

    if (greyDirection == 1) GreyLevel = GreyLevel + 1;
    if (greyDirection == 2) GreyLevel = GreyLevel - 1;
    if (GreyLevel == 17) greyDirection = 1;
    if (GreyLevel == 27) greyDirection = 2;

    x1 = x1 + drift;
    y1 = y1 + 1;
    x2 = x2 + drift;
    y2 = y2 - 1;
    x3 = x3 - 1;
    y3 = y3 - drift;
    x4 = x4 - 1;
    y4 = y4 + drift;

    passCount = passCount + 1;
  } while (passCount != 100000);
}

}  // namespace nimbrel
