// Circles of phear: one circle a pass, its centre travelling diagonally and
// turning at the edges, its radius pulsing between 4 and 66, its grey sweeping
// as in the circle fill. The turns are made at columns 1 and 319 and rows 1
// and 199 (not 0), in the same pass as the draw and before the move.
#include "effects/effects.h"
#include "effects/grey_sweep.h"
#include "effects/inner_delay.h"
#include "services/circle.h"
#include "services/services.h"
#include "services/show_state.h"

namespace nimbrel {

void CirclesOfPhear() {
  show.GreyLevel = 16;
  show.radius = 4;
  show.x = 160;
  show.y = 100;
  show.greyDirection = 1;
  show.radiusDirection = 1;
  show.movingUp = 2;
  show.movingDown = 1;
  show.movingRight = 2;
  show.movingLeft = 1;
  show.passCount = 1;
  do {
    InnerDelay(800);
    DrawCircle(show.x, show.y, show.radius, RoundToInt(show.GreyLevel));

    SweepGrey();

    if (show.radius == 4) show.radiusDirection = 1;
    if (show.radius == 66) show.radiusDirection = 2;
    if (show.radiusDirection == 1) show.radius = show.radius + 1;
    if (show.radiusDirection == 2) show.radius = show.radius - 1;

    if (show.x == 319) show.movingLeft = 2, show.movingRight = 1;
    if (show.x == 1) show.movingRight = 2, show.movingLeft = 1;
    if (show.y == 199) show.movingUp = 2, show.movingDown = 1;
    if (show.y == 1) show.movingDown = 2, show.movingUp = 1;

    if (show.movingLeft == 2) show.x = show.x - 1;
    if (show.movingRight == 2) show.x = show.x + 1;
    if (show.movingUp == 2) show.y = show.y - 1;
    if (show.movingDown == 2) show.y = show.y + 1;

    show.passCount = show.passCount + 1;
  } while (show.passCount != 10000);
}

}  // namespace nimbrel
