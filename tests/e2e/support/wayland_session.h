// A Wayland compositor of the tests' own and the clients run in it, for the
// tests and the bench: a runtime folder of its own, so several can run side
// by side, and the compositor, the program under test and the tools run as
// one user.
//
// sway will not run as root. Run as root, the compositor and every client
// run as an unprivileged user of the tests' own, made if missing, with a
// copy of the program under test in a folder that user owns: the build tree
// may be out of its reach. Run as anyone else, they run as that user.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/support/process.h"
#include "tests/e2e/support/screenshot.h"

namespace nimbrel::testing {

class WaylandSession {
 public:
  // Makes a folder in /tmp, owned by the compositor's user, with a copy of
  // `program` in it; Problem() says what failed, if anything.
  explicit WaylandSession(const std::filesystem::path& program);
  virtual ~WaylandSession();
  WaylandSession(const WaylandSession&) = delete;
  WaylandSession& operator=(const WaylandSession&) = delete;

  // Empty while all is well.
  const std::string& Problem() const { return problem_; }
  // Where the compositor, the program and their files are; left for the
  // caller to remove.
  const std::filesystem::path& Folder() const { return folder_; }
  // The copy of the program, which the compositor's user can run.
  const std::filesystem::path& Program() const { return program_; }
  // Once started.
  Process& Compositor() { return *compositor_; }

  // `command` as the compositor's user, with only the environment a Wayland
  // client of the compositor (its socket wayland-1) needs.
  std::vector<std::string> AsUser(const std::vector<std::string>& command) const;
  // Its standard output, run under `timeout 10`.
  std::string Run(const std::vector<std::string>& command, int* status = nullptr) const;
  // The compositor's whole output.
  virtual std::optional<RgbImage> Screenshot() const = 0;

 protected:
  // What AsUser adds to a client's environment for this compositor.
  virtual std::vector<std::string> Environment() const { return {}; }
  // Waits until the compositor's socket is there and `ready` holds; false,
  // with Problem() set, when the compositor ends or 30 s pass first.
  bool AwaitStart(const std::string& name, const std::filesystem::path& log,
                  const std::function<bool()>& ready);

  uid_t uid_ = 0;
  gid_t gid_ = 0;
  std::string problem_;
  std::filesystem::path folder_, runtime_, program_;
  std::unique_ptr<Process> compositor_;
};

// `arguments` quoted for the shell, one command line.
std::string CommandLine(const std::vector<std::string>& arguments);

}  // namespace nimbrel::testing
