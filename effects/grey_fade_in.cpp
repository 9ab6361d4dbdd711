// Grey fade-in: three random pixels a pass, in a grey that steps up the ramp
// as the passes go by. Colour 16 is black, so the first 4000 passes draw
// nothing visible; there is no step at pass 20000, so level 20 lasts twice as
// long as the others.
#include <array>

#include "effects/effects.h"
#include "services/services.h"
#include "show/state.h"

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
  GreyLevel = 16;
  passCount = 1;
  do {
    x1 = ToSingle(FloorSingle(NextRandom() * 320.0));
    y1 = ToSingle(FloorSingle(NextRandom() * 200.0));
    x2 = ToSingle(FloorSingle(NextRandom() * 320.0));
    y2 = ToSingle(FloorSingle(NextRandom() * 200.0));
    x3 = ToSingle(FloorSingle(NextRandom() * 320.0));
    y3 = ToSingle(FloorSingle(NextRandom() * 200.0));
    PlotPixel(x1, y1, RoundToInt(GreyLevel));
    PlotPixel(x2, y2, RoundToInt(GreyLevel));
    PlotPixel(x3, y3, RoundToInt(GreyLevel));
    passCount = passCount + 1;
    for (const LevelStep& step : levelTable) {
      if (passCount > step.passesAbove) GreyLevel = step.level;
    }
  } while (passCount != 80000);
}

}  // namespace nimbrel
