// The terminal host's pace at --speed, on a fake wall clock: the services'
// host that the terminal program runs the show on holds it to the period
// machine's pace times the speed.
#include <gtest/gtest.h>

#include <cstdint>

#include "host/common/nimbrel_options.h"
#include "host/terminal/terminal_show_host.h"
#include "services/keyboard.h"
#include "services/services.h"
#include "show/show.h"
#include "tests/support/fake_wall_clock.h"

namespace nimbrel {
namespace {

using testing::FakeWallClock;

// IntroCard 1 as the show has it, from its first change: printed, its delay
// of 599999 steps of 5 us, and the change of mode that ends it, where the
// show is held until the wall clock has caught up. It lasts 3.0 s of period
// time, so 3.0 s over the speed on the host's clock.
TEST(TerminalShowHost, CardOneLastsThreeSecondsOverTheSpeed) {
  for (const double speed : {1.0, 4.0, 16.0, 0.25}) {
    SCOPED_TRACE(speed);
    FakeWallClock clock;
    NimbrelOptions options;
    options.time = LocalTime{12, 0, 0, 0};
    options.speed = speed;
    TerminalShowHost host(options, clock, nullptr);
    ResetServices();
    keyQueue.Clear();
    SetHost(host);
    ClearScreen();
    SetScreenMode(12);
    for (int line = 0; line < 12; ++line) PrintLine("an intro card's line of text");
    BusyDelay(600000);
    SetScreenMode(13);
    const double wallSeconds = static_cast<double>(clock.nowNs - FakeWallClock::startNs) * 1e-9;
    EXPECT_NEAR(wallSeconds, 3.0 / speed, 0.01 * 3.0 / speed);
  }
}

}  // namespace
}  // namespace nimbrel
