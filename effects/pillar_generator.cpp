// Pillar generator: four points creep out from (159, 99), one pixel a pass on
// one axis and a shared random drift of 0 or 1 on the other, each jumping back
// to column 160 or row 100 when it reaches its limit. The limits are tested
// after the moves and before the draw, so no limit value is ever drawn; point
// 4's row limit is 198, not 200.
#include "effects/effects.h"
#include "services/services.h"
#include "services/show_state.h"

namespace nimbrel {

void PillarGenerator() {
  show.GreyLevel = 17;
  show.greyDirection = 1;
  show.x1 = show.x2 = show.x3 = show.x4 = 159;
  show.y1 = show.y2 = show.y3 = show.y4 = 99;
  show.passCount = 0;
  do {
    show.drift = ToSingle(FloorSingle(NextRandom() * 2.0));

    if (show.x1 == 320) show.x1 = 160;
    if (show.y1 == 200) show.y1 = 100;
    if (show.x2 == 320) show.x2 = 160;
    if (show.y2 == 0) show.y2 = 100;
    if (show.x3 == 0) show.x3 = 160;
    if (show.y3 == 0) show.y3 = 100;
    if (show.x4 == 0) show.x4 = 160;
    if (show.y4 == 198) show.y4 = 100;

    PlotPixel(show.x1, show.y1, RoundToInt(show.GreyLevel));
    PlotPixel(show.x2, show.y2, RoundToInt(show.GreyLevel));
    PlotPixel(show.x3, show.y3, RoundToInt(show.GreyLevel));
    PlotPixel(show.x4, show.y4, RoundToInt(show.GreyLevel));

    if (show.greyDirection == 1) show.GreyLevel = show.GreyLevel + 1;
    if (show.greyDirection == 2) show.GreyLevel = show.GreyLevel - 1;
    if (show.GreyLevel == 17) show.greyDirection = 1;
    if (show.GreyLevel == 27) show.greyDirection = 2;

    show.x1 = show.x1 + show.drift;
    show.y1 = show.y1 + 1;
    show.x2 = show.x2 + show.drift;
    show.y2 = show.y2 - 1;
    show.x3 = show.x3 - 1;
    show.y3 = show.y3 - show.drift;
    show.x4 = show.x4 - 1;
    show.y4 = show.y4 + show.drift;

    show.passCount = show.passCount + 1;
  } while (show.passCount != 100000);
}

}  // namespace nimbrel
