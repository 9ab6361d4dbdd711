#include "tests/e2e/support/sway.h"

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "tests/support/scratch.h"

namespace nimbrel::testing {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// The unprivileged user sway runs as when the tests are root.
constexpr const char* swayUser = "nimbrel-e2e";

}  // namespace

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += ' ';
    line += Quoted(argument);
  }
  return line;
}

HeadlessSway::HeadlessSway(const fs::path& program) {
  uid_ = geteuid();
  gid_ = getegid();
  if (uid_ == 0) {
    const passwd* entry = nullptr;
    for (int attempt = 0; attempt < 2 && !(entry = getpwnam(swayUser)); ++attempt) {
      // Two side by side may both make it: the one whose useradd fails finds
      // the user there all the same.
      Output(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
             swayUser + " 2>&1");
    }
    if (!entry) {
      problem_ = std::string("no user ") + swayUser + " to run sway as, and useradd made none";
      return;
    }
    uid_ = entry->pw_uid;
    gid_ = entry->pw_gid;
  }
  // In /tmp, not TMPDIR: sway's user must reach it, and sway's socket's path
  // must fit a sockaddr_un.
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
  if (error) problem_ = "cannot make " + folder_.string() + " for sway: " + error.message();
}

HeadlessSway::~HeadlessSway() {
  sway_.reset();
}

std::vector<std::string> HeadlessSway::AsUser(const std::vector<std::string>& command) const {
  std::vector<std::string> line;
  if (geteuid() == 0) {
    line = {"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
            "--clear-groups"};
  }
  for (const std::string& part :
       {std::string("env"), std::string("-i"), std::string("PATH=/usr/bin:/bin"),
        "HOME=" + folder_.string(), std::string("SHELL=/bin/sh"),
        "XDG_RUNTIME_DIR=" + runtime_.string(), std::string("WAYLAND_DISPLAY=wayland-1"),
        "SWAYSOCK=" + socket_.string(), std::string("LP_NUM_THREADS=0"),
        // Built with LeakSanitizer, the program would report at its end what
        // Mesa's GL driver leaves: libglvnd unloads the driver before the
        // report, so it cannot be named in a suppression. The window's own
        // code is checked under Xvfb and in the presenter's tests.
        std::string("LSAN_OPTIONS=detect_leaks=0")}) {
    line.push_back(part);
  }
  line.insert(line.end(), command.begin(), command.end());
  return line;
}

std::string HeadlessSway::Run(const std::vector<std::string>& command, int* status) const {
  return Output("timeout 10 " + CommandLine(AsUser(command)), status);
}

bool HeadlessSway::Start(const std::string& output) {
  if (!problem_.empty()) return false;
  const fs::path config = folder_ / "sway.config";
  std::ofstream(config) << "output HEADLESS-1 " << output
                        << "\ndefault_border none\nxwayland disable\n";
  Process::Options streams;
  streams.err = folder_ / "sway.log";
  // Headless, drawn by the CPU; a compositor of its own, not a client of one.
  sway_ = std::make_unique<Process>(
      AsUser({"env", "-u", "WAYLAND_DISPLAY", "-u", "SWAYSOCK", "WLR_BACKENDS=headless",
              "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway", "-c", config.string()}),
      streams);
  const auto deadline = Clock::now() + 30s;
  while (Clock::now() < deadline) {
    if (const std::optional<int> ended = sway_->WaitFor(0s)) {
      problem_ = "sway ended with status " + std::to_string(*ended);
      break;
    }
    for (const fs::directory_entry& entry : fs::directory_iterator(runtime_)) {
      if (entry.path().filename().string().starts_with("sway-ipc.")) socket_ = entry.path();
    }
    if (fs::exists(runtime_ / "wayland-1") && !socket_.empty() &&
        Message({"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos) {
      return true;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (problem_.empty()) problem_ = "sway gave no output within 30 s";
  problem_ += " (headless, as uid " + std::to_string(uid_) + "): " + ReadFile(folder_ / "sway.log");
  return false;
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
