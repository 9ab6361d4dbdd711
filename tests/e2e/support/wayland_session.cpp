#include "tests/e2e/support/wayland_session.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "tests/support/scratch.h"

namespace nimbrel::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The unprivileged user the compositor runs as when the tests are root.
constexpr const char* compositorUser = "nimbrel-e2e";

}  // namespace

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += Quoted(argument);
  }
  return line;
}

WaylandSession::WaylandSession(const fs::path& program) {
  uid_ = geteuid();
  gid_ = getegid();
  if (uid_ == 0) {
    const passwd* entry = nullptr;
    for (int attempt = 0; attempt < 2 && !(entry = getpwnam(compositorUser)); ++attempt) {
      // Two side by side may both make it: the one whose useradd fails finds
      // the user there all the same.
      Output(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
             compositorUser + " 2>&1");
    }
    if (!entry) {
      problem_ = std::string("no user ") + compositorUser +
                 " to run the compositor as, and useradd made none";
      return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  // In /tmp, not TMPDIR: the compositor's user must reach it, and its
  // sockets' paths must fit a sockaddr_un.
  std::string folder = "/tmp/nimbrel-wl-XXXXXX";
  if (!mkdtemp(folder.data())) {
    problem_ = "cannot make " + folder;
    return;
  }
  folder_ = folder;
  runtime_ = folder_ / "run";
  program_ = folder_ / program.filename();
  std::error_code error;
  fs::create_directories(runtime_, error);
  if (!error) fs::copy_file(program, program_, error);
  for (const fs::path& path : {folder_, runtime_, program_}) {
    if (!error && chown(path.c_str(), uid_, gid_) != 0) {
      error = std::error_code(errno, std::generic_category());
    }
  }
  if (!error) fs::permissions(folder_, fs::perms::owner_all, error);
  if (!error) fs::permissions(runtime_, fs::perms::owner_all, error);
  if (error) {
    problem_ = "cannot make " + folder_.string() + " for the compositor: " + error.message();
  }
}

WaylandSession::~WaylandSession() {
  compositor_.reset();
}

std::vector<std::string> WaylandSession::AsUser(const std::vector<std::string>& command) const {
  std::vector<std::string> line;
  if (geteuid() == 0) {
    line = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups"};
  }
  for (const std::string& part :
       {std::string("env"), std::string("-i"), std::string("PATH=/usr/bin:/bin"),
        "HOME=" + folder_.string(), std::string("SHELL=/bin/sh"),
        "XDG_RUNTIME_DIR=" + runtime_.string(), std::string("WAYLAND_DISPLAY=wayland-1"),
        std::string("LP_NUM_THREADS=0"),
        // Built with LeakSanitizer, the program would report at its end what
        // Mesa's GL driver leaves: libglvnd unloads the driver before the
        // report, so it cannot be named in a suppression. The window's own
        // code is checked under Xvfb and in the presenter's tests.
        std::string("LSAN_OPTIONS=detect_leaks=0")}) {
    line.push_back(part);
  }
  for (const std::string& part : Environment()) line.push_back(part);
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

std::string WaylandSession::Run(const std::vector<std::string>& command, int* status) const {
  return Output("timeout 10 " + CommandLine(AsUser(command)), status);
}

bool WaylandSession::AwaitStart(const std::string& name, const fs::path& log,
                                const std::function<bool()>& ready) {
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    if (const std::optional<int> ended = compositor_->WaitFor(0s)) {
      problem_ = name + " ended with status " + std::to_string(*ended);
      break;
    }
    if (fs::exists(runtime_ / "wayland-1") && ready()) return true;
    std::this_thread::sleep_for(20ms);
  }
  if (problem_.empty()) problem_ = name + " gave no output within 30 s";
  problem_ += " (as uid " + std::to_string(uid_) + "): " + ReadFile(log);
  return false;
}

}  // namespace nimbrel::testing
