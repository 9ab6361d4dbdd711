#include "tests/e2e/support/sway.h"

#include <fstream>

namespace nimbrel::testing {

namespace fs = std::filesystem;

std::vector<std::string> HeadlessSway::Environment() const {
  return {"SWAYSOCK=" + socket_.string()};
}

bool HeadlessSway::Start(const std::string& output) {
  if (!problem_.empty()) return false;
  const fs::path config = folder_ / "sway.config";
  std::ofstream(config) << "output HEADLESS-1 " << output
                        << "\ndefault_border none\nxwayland disable\n";
  Process::Options streams;
  streams.err = folder_ / "sway.log";
  // Headless, drawn by the CPU; a compositor of its own, not a client of one.
  compositor_ = std::make_unique<Process>(
      AsUser({"env", "-u", "WAYLAND_DISPLAY", "-u", "SWAYSOCK", "WLR_BACKENDS=headless",
              "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway", "-c", config.string()}),
      streams);
  return AwaitStart("sway", streams.err, [&] {
    for (const fs::directory_entry& entry : fs::directory_iterator(runtime_)) {
      if (entry.path().filename().string().starts_with("sway-ipc.")) socket_ = entry.path();
    }
    return !socket_.empty() &&
           Message({"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos;
  });
}

std::string HeadlessSway::Message(const std::vector<std::string>& arguments) const {
  std::vector<std::string> command{"swaymsg"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return Run(command);
}

std::optional<std::string> HeadlessSway::WindowNode(const std::string& title) const {
  const std::string tree = Message({"-t", "get_tree", "-r"});
  const std::size_t at = tree.find("\"name\": \"" + title + "\"");
  if (at == std::string::npos) return std::nullopt;
  return tree.substr(at);
}

std::optional<RgbImage> HeadlessSway::Screenshot() const {
  return ParsePpm(Run({"grim", "-t", "ppm", "-"}));
}

// wtype's keyboard is a virtual one, which sway offers the window as a new
// keyboard each run, and gives it the keyboard's focus then: a key typed
// before that comes as one already held, which is no key press. So each run
// first changes a modifier, once the window has had time to take the new
// keyboard, and only then types.
bool HeadlessSway::Keys(const std::vector<std::string>& wtypeArguments) const {
  std::vector<std::string> command{"-M", "shift", "-s", "1000", "-m", "shift"};
  command.insert(command.end(), wtypeArguments.begin(), wtypeArguments.end());
  return KeysAlone(command);
}

bool HeadlessSway::KeysAlone(const std::vector<std::string>& wtypeArguments) const {
  std::vector<std::string> command{"wtype"};
  command.insert(command.end(), wtypeArguments.begin(), wtypeArguments.end());
  int status = -1;
  Run(command, &status);
  return status == 0;
}

}  // namespace nimbrel::testing
