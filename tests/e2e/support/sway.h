// A headless sway for the window on Wayland, for the tests and the bench:
// wlroots' headless backend and pixman renderer (no GPU, no X server), with
// swaymsg, grim and wtype run as sway's own user (wayland_session.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/wayland_session.h"

namespace nimbrel::testing {

class HeadlessSway final : public WaylandSession {
 public:
  using WaylandSession::WaylandSession;

  // sway with its one output set up as `output` says ("resolution
  // 1280x960"), once it answers with it; false, with Problem() set, if it
  // does not within 30 s.
  bool Start(const std::string& output);

  // swaymsg with these arguments.
  std::string Message(const std::vector<std::string>& arguments) const;
  // sway's tree of windows from the node of the window with this title on,
  // or nothing while there is none.
  std::optional<std::string> WindowNode(const std::string& title) const;
  // The output, as grim takes it.
  std::optional<RgbImage> Screenshot() const override;
  // wtype with these arguments (after a modifier's change: see the .cpp);
  // false when it failed.
  bool Keys(const std::vector<std::string>& wtypeArguments) const;
  // wtype with these arguments alone; false when it failed.
  bool KeysAlone(const std::vector<std::string>& wtypeArguments) const;

 private:
  std::vector<std::string> Environment() const override;

  std::filesystem::path socket_;
};

}  // namespace nimbrel::testing
