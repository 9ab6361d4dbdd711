// Circles of phear: one circle a pass, its centre travelling diagonally and
// turning at the edges, its radius pulsing between 4 and 66, its grey sweeping
// as in the circle fill. The turns are made at columns 1 and 319 and rows 1
// and 199 (not 0), in the same pass as the draw and before the move.
#include "effects/effects.h"
#include "services/circle.h"
#include "services/services.h"
#include "show/state.h"

namespace nimbrel {

void CirclesOfPhear() {
  GreyLevel = 16;
  radius = 4;
  x = 160;
  y = 100;
  greyDirection = 1;
  radiusDirection = 1;
  movingUp = 2;
  movingDown = 1;
  movingRight = 2;
  movingLeft = 1;
  passCount = 1;
  do {
    for (delayCount = 1; delayCount <= 800; delayCount = delayCount + 1) {
      CountStep(Cost::innerDelayStep);
    }
    DrawCircle(x, y, radius, RoundToInt(GreyLevel));

    if (GreyLevel == 16) greyDirection = 1;
    if (GreyLevel == 26) greyDirection = 2;
    if (greyDirection == 1) GreyLevel = GreyLevel + 1;
    if (greyDirection == 2) GreyLevel = GreyLevel - 1;

    if (radius == 4) radiusDirection = 1;
    if (radius == 66) radiusDirection = 2;
    if (radiusDirection == 1) radius = radius + 1;
    if (radiusDirection == 2) radius = radius - 1;

    if (x == 319) movingLeft = 2, movingRight = 1;
    if (x == 1) movingRight = 2, movingLeft = 1;
    if (y == 199) movingUp = 2, movingDown = 1;
    if (y == 1) movingDown = 2, movingUp = 1;

    if (movingLeft == 2) x = x - 1;
    if (movingRight == 2) x = x + 1;
    if (movingUp == 2) y = y - 1;
    if (movingDown == 2) y = y + 1;

    passCount = passCount + 1;
  } while (passCount != 10000);
}

}  // namespace nimbrel
