#include "tests/e2e/support/weston.h"

#include <string>
#include <vector>

namespace nimbrel::testing {

Weston::~Weston() {
  // Before its X server, which it would otherwise outlive for a moment.
  compositor_.reset();
}

bool Weston::Start(int width, int height, Seat seat) {
  if (!problem_.empty()) return false;
  std::vector<std::string> command = {"env", "-u", "WAYLAND_DISPLAY"};
  if (seat == Seat::none) {
    command.insert(command.end(), {"-u", "DISPLAY", "weston", "--backend=headless-backend.so"});
  } else {
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    x_ = StartXvfb(size + "x24", folder_ / "xvfb.log");
    if (!x_) {
      problem_ = "no Xvfb for weston";
      return false;
    }
    command.insert(command.end(),
                   {"DISPLAY=" + x_->display, "weston", "--backend=x11-backend.so", "--no-input"});
  }
  // --debug offers the screenshooter to any client.
  command.insert(command.end(), {"--use-pixman", "--width=" + std::to_string(width),
                                 "--height=" + std::to_string(height), "--shell=kiosk-shell.so",
                                 "--socket=wayland-1", "--no-config", "--debug"});
  Process::Options streams;
  streams.err = folder_ / "weston.log";
  compositor_ = std::make_unique<Process>(AsUser(command), streams);
  return AwaitStart("weston", streams.err, [&] { return Screenshot().has_value(); });
}

// weston-screenshooter writes a PNG named by the time into the folder it
// runs in: a folder of its own, emptied first, has it alone.
std::optional<RgbImage> Weston::Screenshot() const {
  return ParsePpm(
      Run({"sh", "-c",
           "cd \"$HOME\" && mkdir -p shots && cd shots && rm -f ./*.png && weston-screenshooter && "
           "convert ./*.png -depth 8 ppm:-"}));
}

}  // namespace nimbrel::testing
