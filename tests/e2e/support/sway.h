// A headless sway for the window on Wayland, for the tests and the bench: a
// compositor of its own (wlroots' headless backend and pixman renderer: no
// GPU, no X server) on a runtime folder of its own, so several can run side
// by side, with swaymsg, grim and wtype run as sway's own user.
//
// sway will not run as root. Run as root, sway and every client run as an
// unprivileged user of the tests' own, made if missing, with a copy of the
// program under test in a folder that user owns: the build tree may be out
// of its reach. Run as anyone else, they run as that user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/process.h"
#include "tests/e2e/support/screenshot.h"

namespace nimbrel::testing {

class HeadlessSway {
 public:
  // Makes a folder in /tmp, owned by sway's user, with a copy of `program` in it;
  // Problem() says what failed, if anything.
  explicit HeadlessSway(const std::filesystem::path& program);
  ~HeadlessSway();
  HeadlessSway(const HeadlessSway&) = delete;
  HeadlessSway& operator=(const HeadlessSway&) = delete;

  // Empty while all is well.
  const std::string& Problem() const { return problem_; }
  // Where sway, the program and their files are; left for the caller to
  // remove.
  const std::filesystem::path& Folder() const { return folder_; }
  // The copy of the program, which sway's user can run.
  const std::filesystem::path& Program() const { return program_; }

  // sway with its one output set up as `output` says ("resolution
  // 1280x960"), once it answers with it; false, with Problem() set, if it
  // does not within 30 s.
  bool Start(const std::string& output);
  Process& Compositor() { return *sway_; }

  // `command` as sway's user, with only the environment a Wayland client
  // needs.
  std::vector<std::string> AsUser(const std::vector<std::string>& command) const;
  // Its standard output, run under `timeout 10`.
  std::string Run(const std::vector<std::string>& command, int* status = nullptr) const;
  // swaymsg with these arguments.
  std::string Message(const std::vector<std::string>& arguments) const;
  // sway's tree of windows from the node of the window with this title on,
  // or nothing while there is none.
  std::optional<std::string> WindowNode(const std::string& title) const;
  // The output, as grim takes it.
  std::optional<RgbImage> Screenshot() const;
  // wtype with these arguments (after a modifier's change: see the .cpp);
  // false when it failed.
  bool Keys(const std::vector<std::string>& wtypeArguments) const;
  // wtype with these arguments alone; false when it failed.
  bool KeysAlone(const std::vector<std::string>& wtypeArguments) const;

 private:
  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string problem_;
  std::filesystem::path folder_, runtime_, program_, socket_;
  std::unique_ptr<Process> sway_;
};

// `arguments` quoted for the shell, one command line.
std::string CommandLine(const std::vector<std::string>& arguments);

}  // namespace nimbrel::testing
