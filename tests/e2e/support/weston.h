// weston for SDL's window on Wayland: a compositor that offers no
// xdg-decoration, as GNOME's does not, where the program leaves its own
// window for SDL's. It runs as a window of an X server of its own (Xvfb),
// drawn by the CPU, with kiosk-shell making the program's window fill its
// one output; screenshots are its own (weston-screenshooter).
//
// X's backend without input offers a seat with no devices: keys come from
// the program's terminal, and no pointer draws its cursor over the picture.
// weston's headless backend offers no seat at all (SDL 2.26 crashes in its
// start-up there), and no X server is needed for it.
#pragma once

#include <optional>

#include "tests/e2e/support/process.h"
#include "tests/e2e/support/wayland_session.h"

namespace nimbrel::testing {

class Weston final : public WaylandSession {
 public:
  using WaylandSession::WaylandSession;
  ~Weston() override;

  enum class Seat { withoutDevices, none };

  // weston with one output of `width` x `height`, once it takes a
  // screenshot; false, with Problem() set, if it does not within 30 s.
  bool Start(int width, int height, Seat seat = Seat::withoutDevices);

  std::optional<RgbImage> Screenshot() const override;

 private:
  std::optional<XServer> x_;
};

}  // namespace nimbrel::testing
