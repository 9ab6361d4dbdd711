// Grey fade-in: three random pixels a pass, in a grey that steps up the ramp
// as the passes go by. Colour 16 is black, so the first 4000 passes draw
// nothing visible; there is no step at pass 20000, so level 20 lasts twice as
// long as the others.
#include <array>

#include "effects/effects.h"
#include "services/services.h"
#include "services/show_state.h"

namespace nimbrel {

namespace {

struct LevelStep {
  double passesAbove;
  Single level;
};

constexpr std::array<LevelStep, 10> levelTable = {{
    {4000, 17},
    {8000, 18},
    {12000, 19},
    {16000, 20},
    {24000, 21},
    {28000, 22},
    {32000, 23},
    {36000, 24},
    {40000, 25},
    {44000, 26},
}};

}  // namespace

void GreyFadeIn() {
  show.GreyLevel = 16;
  show.passCount = 1;
  do {
    show.x1 = ToSingle(FloorSingle(NextRandom() * 320.0));
    show.y1 = ToSingle(FloorSingle(NextRandom() * 200.0));
    show.x2 = ToSingle(FloorSingle(NextRandom() * 320.0));
    show.y2 = ToSingle(FloorSingle(NextRandom() * 200.0));
    show.x3 = ToSingle(FloorSingle(NextRandom() * 320.0));
    show.y3 = ToSingle(FloorSingle(NextRandom() * 200.0));
    PlotPixel(show.x1, show.y1, RoundToInt(show.GreyLevel));
    PlotPixel(show.x2, show.y2, RoundToInt(show.GreyLevel));
    PlotPixel(show.x3, show.y3, RoundToInt(show.GreyLevel));
    show.passCount = show.passCount + 1;
    for (const LevelStep& step : levelTable) {
      if (show.passCount > step.passesAbove) show.GreyLevel = step.level;
    }
  } while (show.passCount != 80000);
}

}  // namespace nimbrel
