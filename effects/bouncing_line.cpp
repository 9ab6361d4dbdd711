// Bouncing line: a dot moving diagonally in runs of random length, leaving a
// pixel at every position it passes, in a sweeping grey.
//
// The dot is a machine of four states, one per diagonal. A run ends when its
// steps are used up, and the next state then follows from comparing x with y;
// or earlier at a wall, which names the next state itself. The walls are
// columns 1 and 319 and rows 1 and 199, tested only on the position after each
// move, column first. So a run that starts on a wall and moves out across it is
// not stopped: the dot travels on off the screen, undrawn, until a later run
// end sends it back. The effect ends in the first step of the 399th run, or
// when an upLeft run ends on the diagonal x = y; a 399th run of length 0 has no
// step, and then only the diagonal can end it.
#include <array>

#include "effects/effects.h"
#include "effects/grey_sweep.h"
#include "effects/inner_delay.h"
#include "services/services.h"
#include "services/show_state.h"

namespace nimbrel {

namespace {

enum class State { downRight, downLeft, upRight, upLeft, ended };

struct StateRules {
  Single dx, dy;
  Single columnWall;
  State afterColumnWall;
  Single rowWall;
  State afterRowWall;
  // The run-end table: the next state when the run's steps are used up.
  State ifXGreater, ifXLess, ifXEqual;
};

constexpr std::array<StateRules, 4> rules = {{
    /* downRight */ {+1, +1, 319, State::downLeft, 199, State::upRight,  //
                     State::downLeft, State::upRight, State::downLeft},
    /* downLeft */
    {-1, +1, 1, State::downRight, 199, State::upLeft,  //
     State::upLeft, State::downRight, State::upRight},
    /* upRight */
    {+1, -1, 319, State::upLeft, 1, State::downRight,  //
     State::upLeft, State::downRight, State::upLeft},
    /* upLeft */
    {-1, -1, 1, State::upRight, 1, State::downLeft,  //
     State::downLeft, State::upRight, State::ended},
}};

// One run of the dot in `state`; returns the state it enters next.
State Run(State state) {
  const StateRules& rule = rules[static_cast<int>(state)];
  show.runCount = show.runCount + 1;
  show.runLength = ToSingle(FloorSingle(NextRandom() * 320.0));
  for (show.stepIndex = 1; show.stepIndex <= show.runLength; show.stepIndex = show.stepIndex + 1) {
    InnerDelay(100);
    if (show.runCount == 400) return State::ended;
    PlotPixel(show.x, show.y, RoundToInt(show.GreyLevel));
    show.x = show.x + rule.dx;
    show.y = show.y + rule.dy;
    if (show.x == rule.columnWall) return rule.afterColumnWall;
    if (show.y == rule.rowWall) return rule.afterRowWall;
    SweepGrey();
  }
  return show.x > show.y ? rule.ifXGreater : show.x < show.y ? rule.ifXLess : rule.ifXEqual;
}

}  // namespace

void BouncingLine() {
  show.x = 1;
  show.y = 1;
  show.GreyLevel = 16;
  show.greyDirection = 1;
  show.runCount = 1;
  State state = State::downRight;
  while (state != State::ended) state = Run(state);
}

}  // namespace nimbrel
