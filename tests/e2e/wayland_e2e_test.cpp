// nimbrel on Wayland end to end: the real program in a headless sway
// (wlroots with its pixman renderer: no GPU, no X server), driven with key
// presses from wtype's virtual keyboard, checked with grim's screenshots of
// the output, which the window fills, and with what it leaves in its terminal
// (tmux).
//
// sway will not run as root. Run as root, these tests run sway, the program
// and every tool as an unprivileged user of their own (made if missing), with
// a copy of the program in a folder that user owns: the build tree may be out
// of its reach. Run as anyone else, they run as that user. Each test has a
// sway of its own on a runtime folder of its own, so the tests can run side
// by side.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "show/scenes.h"
#include "tests/e2e/support/process.h"
#include "tests/e2e/support/recorded_scenes.h"
#include "tests/e2e/support/screenshot.h"
#include "tests/support/picture.h"
#include "tests/support/scratch.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::AsIndexed;
using testing::Output;
using testing::ParsePpm;
using testing::Process;
using testing::Quoted;
using testing::ReadFile;
using testing::RecordedScene;
using testing::RgbImage;
using testing::SamePixels;
using testing::ScaledBy;
using testing::ScaledByTwo;
using testing::Trimmed;

// The unprivileged user the tests run sway as when they are root.
constexpr const char* testUser = "nimbrel-e2e";

const Scene& titleScene = scenes[0];
const Scene& card1Scene = scenes[1];

const std::string compositorLost =
    "nimbrel: the display was lost: the connection to the Wayland compositor broke\n";

struct Account {
  uid_t uid;
  gid_t gid;
};

// Who runs sway: this process's user, or, for root, the tests' own user,
// made if missing.
std::optional<Account> SwayAccount() {
  if (geteuid() != 0) return Account{geteuid(), getegid()};
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (const passwd* entry = getpwnam(testUser)) return Account{entry->pw_uid, entry->pw_gid};
    // Tests side by side may both make it: the one whose useradd fails finds
    // the user there all the same.
    Output(std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") + testUser +
           " 2>&1");
  }
  return std::nullopt;
}

std::string CommandLine(const std::vector<std::string>& arguments) {
  std::string line;
  for (const std::string& argument : arguments)
    line += (line.empty() ? "" : " ") + Quoted(argument);
  return line;
}

// `image` at (x, y) on black, `width` x `height`.
IndexedImage OnBlack(const IndexedImage& image, int width, int height, int x, int y) {
  IndexedImage placed = testing::BlankPicture(width, height);
  placed.palette = image.palette;
  for (int row = 0; row < image.height; ++row) {
    for (int column = 0; column < image.width; ++column) {
      placed.pixels[static_cast<std::size_t>((y + row) * width + x + column)] =
          image.pixels[static_cast<std::size_t>(row * image.width + column)];
    }
  }
  return placed;
}

// How sway's one output is set up: its mode, and what else its line says;
// and the whole scale of the title there in the output's pixels.
struct OutputSetup {
  std::string name;
  std::string output;  // after "output HEADLESS-1"
  int titleScale;
  friend void PrintTo(const OutputSetup& c, std::ostream* out) { *out << c.name; }
};

const OutputSetup plainOutput{"Plain", "resolution 1280x960", 2};

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::optional<Account> account = SwayAccount();
    ASSERT_TRUE(account) << "no user " << testUser << " to run sway as, and useradd made none";
    account_ = *account;
    // Short: sway's socket's path must fit a sockaddr_un.
    std::string folder = (fs::temp_directory_path() / "nimbrel-wl-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr) << folder;
    work_ = folder;
    runtime_ = work_ / "run";
    fs::create_directories(runtime_);
    fs::copy_file(NIMBREL_PROGRAM, work_ / "nimbrel");
    for (const fs::path& path : {work_, runtime_, work_ / "nimbrel"}) {
      ASSERT_EQ(chown(path.c_str(), account_.uid, account_.gid), 0) << path;
    }
    fs::permissions(work_, fs::perms::owner_all);
    fs::permissions(runtime_, fs::perms::owner_all);
  }

  void TearDown() override {
    if (!tmuxSocket_.empty()) Tmux({"kill-server"});
    program_.reset();
    sway_.reset();
    if (HasFailure()) {
      std::printf("the test's files are kept in %s\n", work_.c_str());
    } else {
      fs::remove_all(work_);
    }
  }

  // `command` as the sway user, with only the environment a Wayland client
  // needs.
  std::vector<std::string> AsSwayUser(const std::vector<std::string>& command) const {
    std::vector<std::string> line;
    if (geteuid() == 0) {
      line = {"setpriv", "--reuid=" + std::to_string(account_.uid),
              "--regid=" + std::to_string(account_.gid), "--clear-groups"};
    }
    for (const std::string& part :
         {std::string("env"), std::string("-i"), std::string("PATH=/usr/bin:/bin"),
          "HOME=" + work_.string(), std::string("SHELL=/bin/sh"),
          "XDG_RUNTIME_DIR=" + runtime_.string(), std::string("WAYLAND_DISPLAY=wayland-1"),
          "SWAYSOCK=" + swaySocket_.string(), std::string("LP_NUM_THREADS=0"),
          // Built with LeakSanitizer, the program would report at its end
          // what Mesa's GL driver leaves: libglvnd unloads the driver before
          // the report, so it cannot be named in a suppression. The window's
          // own code is checked under Xvfb and in the presenter's tests.
          std::string("LSAN_OPTIONS=detect_leaks=0")}) {
      line.push_back(part);
    }
    line.insert(line.end(), command.begin(), command.end());
    return line;
  }

  std::string RunAsSwayUser(const std::vector<std::string>& command, int* status = nullptr) {
    return Output("timeout 10 " + CommandLine(AsSwayUser(command)), status);
  }

  static bool Await(const std::function<bool()>& holds, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!holds()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // sway with its one headless output set up so, once it answers with it.
  void StartSway(const OutputSetup& setup) {
    const fs::path config = work_ / "sway.config";
    std::ofstream(config) << "output HEADLESS-1 " << setup.output
                          << "\ndefault_border none\nxwayland disable\n";
    Process::Options streams;
    streams.err = work_ / "sway.log";
    // Headless, drawn by the CPU; a compositor of its own, not a client of one.
    sway_ = std::make_unique<Process>(
        AsSwayUser({"env", "-u", "WAYLAND_DISPLAY", "-u", "SWAYSOCK", "WLR_BACKENDS=headless",
                    "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman", "sway", "-c",
                    config.string()}),
        streams);
    std::optional<int> ended;
    const bool up = Await(
        [&] {
          if ((ended = sway_->WaitFor(0s))) return true;
          for (const fs::directory_entry& entry : fs::directory_iterator(runtime_)) {
            if (entry.path().filename().string().starts_with("sway-ipc."))
              swaySocket_ = entry.path();
          }
          return fs::exists(runtime_ / "wayland-1") && !swaySocket_.empty() &&
                 Sway({"-t", "get_outputs"}).find("HEADLESS-1") != std::string::npos;
        },
        30s);
    ASSERT_TRUE(up && !ended) << "sway did not start headless as uid " << account_.uid << " ("
                              << (ended ? "status " + std::to_string(*ended) : "no output in 30 s")
                              << "): " << ReadFile(work_ / "sway.log");
  }

  std::string Sway(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"swaymsg"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunAsSwayUser(command);
  }

  // nimbrel as a child of this test, with no terminal.
  void StartProgram(const std::vector<std::string>& options = {}) {
    Process::Options streams;
    streams.out = work_ / "stdout";
    streams.err = work_ / "stderr";
    std::vector<std::string> command{(work_ / "nimbrel").string()};
    command.insert(command.end(), options.begin(), options.end());
    program_ = std::make_unique<Process>(AsSwayUser(command), streams);
  }

  // nimbrel in a pseudo-terminal (tmux, as the sway user): the terminal's
  // modes go to stty-before and stty-after, its exit status to status.
  void StartProgramInTerminal() {
    tmuxSocket_ = work_ / "tmux.socket";
    const std::string w = work_.string();
    const std::string script = "stty -g >" + Quoted(w + "/stty-before") + "; " +
                               Quoted(w + "/nimbrel") + " 2>" + Quoted(w + "/stderr") +
                               "; echo $? >" + Quoted(w + "/status.tmp") + "; stty -g >" +
                               Quoted(w + "/stty-after") + "; mv " + Quoted(w + "/status.tmp") +
                               " " + Quoted(w + "/status") + "; exec sleep 600";
    int status = -1;
    Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "e2e", "-x", "80", "-y", "25", script},
         &status);
    ASSERT_EQ(status, 0) << "tmux did not start";
  }

  std::string Tmux(const std::vector<std::string>& arguments, int* status = nullptr) {
    std::vector<std::string> command{"tmux", "-S", tmuxSocket_.string()};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return RunAsSwayUser(command, status);
  }

  bool CursorShown() {
    return Trimmed(Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_flag}"})) == "1";
  }

  std::optional<int> TerminalProgramStatus(Clock::duration timeout) {
    if (!Await([&] { return fs::exists(work_ / "status"); }, timeout)) return std::nullopt;
    return std::stoi(ReadFile(work_ / "status"));
  }

  // sway's tree of windows, JSON.
  std::string Tree() { return Sway({"-t", "get_tree", "-r"}); }

  // Whether sway shows a window of the program's title, and what of it sway
  // tells: its node in the tree from the title on.
  std::optional<std::string> ProgramWindow() {
    const std::string tree = Tree();
    const std::size_t at = tree.find("\"name\": \"Nimbrel\"");
    if (at == std::string::npos) return std::nullopt;
    return tree.substr(at);
  }

  void FindWindow() {
    if (Await([&] { return ProgramWindow().has_value(); }, 30s)) return;
    FAIL() << "no window; stderr: " << ReadFile(work_ / "stderr")
           << "; sway: " << (sway_->WaitFor(0s) ? "ended" : "runs") << ", "
           << ReadFile(work_ / "sway.log");
  }

  std::optional<RgbImage> Screenshot() {
    return ParsePpm(RunAsSwayUser({"grim", "-t", "ppm", "-"}));
  }

  // Keys typed on a virtual keyboard of wtype's own, which sway offers the
  // window as a new keyboard. SDL 2.26 looks a virtual keyboard's keys up in
  // the layout its last modifiers event named, and reads out of bounds (and
  // crashes, about one run in three) when a key comes before any such event.
  // So each run first changes a modifier, once SDL has had time to take the
  // new keyboard, and only then types.
  void Keys(const std::vector<std::string>& wtypeArguments) {
    std::vector<std::string> command{"wtype", "-M", "shift", "-s", "1000", "-m", "shift"};
    command.insert(command.end(), wtypeArguments.begin(), wtypeArguments.end());
    int status = -1;
    RunAsSwayUser(command, &status);
    ASSERT_EQ(status, 0) << CommandLine(command);
  }

  // Waits until the output shows `expected` exactly, and reports the last
  // screenshot's differences if it never does.
  void ExpectPicture(const IndexedImage& expected, const std::string& name,
                     Clock::duration timeout) {
    IndexedImage last;
    const bool shown = Await(
        [&] {
          const std::optional<RgbImage> shot = Screenshot();
          if (!shot) return false;
          last = AsIndexed(*shot, expected.palette);
          return SamePixels(last, expected);
        },
        timeout);
    if (shown) return;
    if (last.width == 0) {
      ADD_FAILURE() << name << ": no screenshot from grim";
    } else {
      EXPECT_SAME_PICTURE(last, expected, name);
    }
  }

  void StartTheShow() {
    ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
    Keys({"-k", "Return"});
    ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "wayland-card1", 10s);
    if (program_) {
      const std::optional<int> status = program_->WaitFor(0s);
      EXPECT_FALSE(status) << "ended with status " << *status << ": " << ReadFile(work_ / "stderr");
    }
  }

  Account account_{};
  fs::path work_, runtime_, swaySocket_, tmuxSocket_;
  std::unique_ptr<Process> sway_, program_;
};

class WaylandOutputTest : public WaylandTest, public ::testing::WithParamInterface<OutputSetup> {};

// On an output of 1920 x 1440 scaled by 2 the window is 960 x 720 in the
// compositor's units and 1920 x 1440 in the output's pixels: drawn in those,
// the title is an exact 3 x 3 enlargement. A picture of 960 x 720 (1.5 x 1.5,
// its blocks' edges blended) enlarged by sway would not be.
TEST_P(WaylandOutputTest, TitleIsTheRecordersAtAWholeScaleInDevicePixels) {
  StartSway(GetParam());
  StartProgram();
  FindWindow();
  const int scale = GetParam().titleScale;
  ExpectPicture(ScaledBy(RecordedScene(titleScene), scale), "wayland-title", 30s);
  Keys({"-k", "Return"});
  ExpectPicture(ScaledBy(RecordedScene(card1Scene), scale), "wayland-card1", 10s);
  EXPECT_TRUE(program_->running());
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, WaylandOutputTest,
    ::testing::Values(plainOutput,
                      OutputSetup{"ScaledByTwo", "resolution 1920x1440 scale 2 scale_filter linear",
                                  3}),
    [](const auto& info) { return info.param.name; });

// The output's size changes under the window, which sway makes fill it: the
// picture stays the largest 4:3 that fits, whole blocks where it can, centred
// on black.
TEST_F(WaylandTest, ResizedWindowShowsThePictureCentredOnBlack) {
  StartSway(plainOutput);
  StartProgram();
  FindWindow();
  const IndexedImage title = ScaledByTwo(RecordedScene(titleScene));
  ExpectPicture(title, "wayland-title", 30s);
  const struct {
    int width, height, x, y;
  } sizes[] = {
      {1600, 960, 160, 0},  // pillarbox
      {1280, 1100, 0, 70},  // letterbox
      {1280, 960, 0, 0},
  };
  for (const auto& size : sizes) {
    const std::string mode = std::to_string(size.width) + "x" + std::to_string(size.height);
    SCOPED_TRACE(mode);
    Sway({"output", "HEADLESS-1", "resolution", mode});
    ExpectPicture(OnBlack(title, size.width, size.height, size.x, size.y), "wayland-" + mode, 30s);
  }
}

TEST_F(WaylandTest, AltEnterTogglesFullscreen) {
  StartSway(plainOutput);
  StartProgram();
  FindWindow();
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
  for (const char* mode : {"1", "0", "1"}) {
    Keys({"-M", "alt", "-k", "Return", "-m", "alt"});
    const std::string expected = std::string("\"fullscreen_mode\": ") + mode;
    std::string shown;
    EXPECT_TRUE(Await(
        [&] {
          const std::optional<std::string> window = ProgramWindow();
          const std::size_t at = window ? window->find("\"fullscreen_mode\"") : std::string::npos;
          shown = at == std::string::npos ? "" : window->substr(at, expected.size());
          return shown == expected;
        },
        30s))
        << "sway tells " << shown << ", not " << expected;
  }
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title-fullscreen", 30s);
}

TEST_F(WaylandTest, CompositorKilledMidShowIsOneLineAndStatusOneWithTheTerminalAsItWas) {
  StartSway(plainOutput);
  StartProgramInTerminal();
  FindWindow();
  StartTheShow();
  EXPECT_FALSE(CursorShown()) << "the cursor is hidden during the show";
  kill(sway_->pid(), SIGKILL);
  const std::optional<int> status = TerminalProgramStatus(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 1);
  EXPECT_EQ(ReadFile(work_ / "stderr"), compositorLost);
  EXPECT_EQ(ReadFile(work_ / "stty-after"), ReadFile(work_ / "stty-before"));
  EXPECT_TRUE(CursorShown());
}

// The whole show, paced to the period machine: about a minute. The second
// Enter waits in the queue and ends the credits' wait as soon as it starts.
TEST_F(WaylandTest, WholeShowWithTwoEntersAtTheTitle) {
  StartSway(plainOutput);
  StartProgram();
  FindWindow();
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
  Keys({"-k", "Return", "-k", "Return"});
  const std::optional<int> status = program_->WaitFor(600s);
  ASSERT_TRUE(status) << "the show did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
}

// No compositor where WAYLAND_DISPLAY says: one line whose reason is SDL's.
TEST_F(WaylandTest, NoCompositorIsOneLineWithAReason) {
  Process::Options streams;
  streams.err = work_ / "stderr";
  Process program(AsSwayUser({"env", "SDL_VIDEODRIVER=wayland", (work_ / "nimbrel").string()}),
                  streams);
  const std::optional<int> status = program.WaitFor(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 1);
  const std::string message = ReadFile(work_ / "stderr");
  EXPECT_TRUE(message.starts_with("nimbrel: cannot open the window: no display: ")) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_FALSE(message.ends_with(": \n")) << "no reason: " << message;
}

}  // namespace
}  // namespace nimbrel
