// nimbrel end to end: the real program in a real X server (Xvfb, no window
// manager), driven with key presses from xdotool, from a pseudo-terminal in
// tmux, and checked with screenshots of its window and with what it leaves
// in the terminal.
//
// Every X tool runs under `timeout`, every process this starts is ended by
// its PID, and each test has an X server of its own (found with -displayfd),
// so the tests can run side by side.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "show/scenes.h"
#include "tests/e2e/support/process.h"
#include "tests/e2e/support/recorded_scenes.h"
#include "tests/e2e/support/screenshot.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/recorder_report.h"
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
using testing::ScaledByTwo;
using testing::Trimmed;

// For the programs built with LeakSanitizer: leaks of system libraries.
const std::string leakSuppressions =
    "suppressions=" NIMBREL_LSAN_SUPPRESSIONS ":print_suppressions=0";

// The scenes these tests wait for.
const Scene& titleScene = scenes[0];
const Scene& card1Scene = scenes[1];
const Scene& creditsScene = scenes[11];

// An X server of its own, a folder of its own, and the tools to drive a window.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test->name();  // "Suite/Case" for parameterised tests
    std::replace(name.begin(), name.end(), '/', '-');
    work_ = fs::temp_directory_path() / ("nimbrel-e2e-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(work_);
    fs::create_directories(work_);
    std::optional<testing::XServer> server = testing::StartXvfb(Screen(), work_ / "xvfb.log");
    ASSERT_TRUE(server) << "Xvfb gave no display: " << ReadFile(work_ / "xvfb.log");
    xvfb_ = std::move(server->process);
    display_ = server->display;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("LP_NUM_THREADS", "0", 1);
    setenv("LSAN_OPTIONS", leakSuppressions.c_str(), 1);
  }

  // The X server's one screen, WIDTHxHEIGHTxDEPTH.
  virtual std::string Screen() const { return "1920x1200x24"; }

  void TearDown() override {
    if (!tmuxSocket_.empty())
      Output("tmux -S " + Quoted(tmuxSocket_.string()) + " kill-server 2>/dev/null");
    program_.reset();
    windowManager_.reset();
    xvfb_.reset();
    if (HasFailure()) {
      std::printf("the test's files are kept in %s\n", work_.c_str());
    } else {
      fs::remove_all(work_);
    }
  }

  // nimbrel as a child of this test, with no terminal.
  void StartProgram(const std::vector<std::string>& options = {}) {
    Process::Options streams;
    streams.out = work_ / "stdout";
    streams.err = work_ / "stderr";
    std::vector<std::string> arguments{NIMBREL_PROGRAM};
    arguments.insert(arguments.end(), options.begin(), options.end());
    program_ = std::make_unique<Process>(arguments, streams);
  }

  // A window manager on the X server (openbox), for what only a window
  // manager does: fullscreen. It is ready once it runs its start-up command:
  // a window mapped while openbox is still starting (after it has claimed the
  // root window, which is all _NET_SUPPORTING_WM_CHECK says) can wait
  // unmanaged until some other event wakes openbox, and the program waits
  // for its window with it.
  void StartWindowManager() {
    const fs::path ready = work_ / "openbox-ready";
    Process::Options streams;
    streams.err = work_ / "openbox.log";
    windowManager_ =
        std::make_unique<Process>(std::vector<std::string>{"openbox", "--sm-disable", "--startup",
                                                           "touch " + Quoted(ready.string())},
                                  streams);
    Await([&] { return fs::exists(ready) || windowManager_->WaitFor(0s).has_value(); }, 30s);
    ASSERT_TRUE(fs::exists(ready)) << "openbox did not start: " << ReadFile(work_ / "openbox.log");
  }

  // Waits until the window has that size, and gives the last size seen.
  std::pair<int, int> AwaitWindowSize(std::pair<int, int> size, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    std::pair<int, int> last = WindowSize();
    while (last != size && Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
      last = WindowSize();
    }
    return last;
  }

  // nimbrel in a pseudo-terminal (tmux): the terminal's modes are written to
  // stty-before and stty-after, its exit status to status. `before` runs first
  // in the same terminal; `redirections` are the program's own, after its
  // `options`.
  void StartProgramInTerminal(const std::string& before = "", const std::string& redirections = "",
                              const std::string& options = "") {
    tmuxSocket_ = work_ / "tmux.socket";
    const std::string w = work_.string();
    const std::string script =
        before + "stty -g >" + Quoted(w + "/stty-before") + "; " + Quoted(NIMBREL_PROGRAM) + " " +
        options + " " + redirections + " 2>" + Quoted(w + "/stderr") + "; echo $? >" +
        Quoted(w + "/status.tmp") + "; stty -g >" + Quoted(w + "/stty-after") + "; mv " +
        Quoted(w + "/status.tmp") + " " + Quoted(w + "/status") + "; exec sleep 600";
    int status = -1;
    Output("tmux -S " + Quoted(tmuxSocket_.string()) +
               " -f /dev/null new-session -d -s e2e -x 80 -y 25 " + Quoted(script),
           &status);
    ASSERT_EQ(status, 0) << "tmux did not start";
  }

  std::string Tmux(const std::string& arguments) {
    return Output("timeout 5 tmux -S " + Quoted(tmuxSocket_.string()) + " " + arguments);
  }

  // An interactive bash with job control in a pseudo-terminal (tmux), as a
  // user's, in which TypeInShell types command lines.
  void StartShellInTerminal() {
    tmuxSocket_ = work_ / "tmux.socket";
    int status = -1;
    Output("tmux -S " + Quoted(tmuxSocket_.string()) +
               " -f /dev/null new-session -d -s e2e -x 80 -y 25 " +
               Quoted("env HISTFILE= PS1='$ ' bash --norc --noprofile -i"),
           &status);
    ASSERT_EQ(status, 0) << "tmux did not start";
  }

  void TypeInShell(const std::string& line) {
    Tmux("send-keys -t e2e -l " + Quoted(line));
    Tmux("send-keys -t e2e Enter");
  }

  // nimbrel started from the shell as a job of its own, ( ... ), so that the
  // shell's job control stops and continues the program and the status line
  // after it together; in the background with `&`. The terminal's modes go to
  // stty-before; once the program has ended, its status to status.
  void StartProgramFromShell(const std::string& background = "") {
    StartShellInTerminal();
    const std::string w = work_.string();
    TypeInShell("stty -a >" + Quoted(w + "/stty-before") + "; ( " + Quoted(NIMBREL_PROGRAM) +
                " 2>" + Quoted(w + "/stderr") + "; echo $? >" + Quoted(w + "/status.tmp") +
                "; mv " + Quoted(w + "/status.tmp") + " " + Quoted(w + "/status") + " )" +
                background);
  }

  // The terminal's modes as `stty -a` gives them in the shell, once the
  // program has ended.
  std::string ShellTerminalModes() {
    const fs::path after = work_ / "stty-after";
    TypeInShell("stty -a >" + Quoted(after.string() + ".tmp") + "; mv " +
                Quoted(after.string() + ".tmp") + " " + Quoted(after.string()));
    const auto deadline = Clock::now() + 20s;
    while (!fs::exists(after) && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    return ReadFile(after);
  }

  // The terminal's modes seen from outside: raw mode has -isig, which the
  // shell's own line editing keeps on.
  bool TerminalInRawMode() {
    const std::string tty = Trimmed(Tmux("display-message -p -t e2e '#{pane_tty}'"));
    return Output("timeout 5 stty -a -F " + Quoted(tty)).find("-isig") != std::string::npos;
  }

  static bool Await(const std::function<bool()>& holds, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!holds()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(10ms);
    }
    return true;
  }

  // Whether the process is stopped (state T in /proc), waited for.
  static bool AwaitStopped(pid_t pid) {
    return Await([pid] { return testing::IsStopped(pid); }, 20s);
  }

  bool CursorShown() { return Trimmed(Tmux("display-message -p -t e2e '#{cursor_flag}'")) == "1"; }

  pid_t WindowProgramPid() {
    return std::stoi(Output("timeout 5 xdotool getwindowpid " + window_));
  }

  // The exit status of the program in the terminal, once it has ended.
  std::optional<int> TerminalProgramStatus(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!fs::exists(work_ / "status")) {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(5ms);
    }
    return std::stoi(ReadFile(work_ / "status"));
  }

  void FindWindow(Clock::duration timeout = 20s) {
    const auto deadline = Clock::now() + timeout;
    while (window_.empty() && Clock::now() < deadline) {
      std::istringstream found(
          Output("timeout 2 xdotool search --onlyvisible --name '^Nimbrel$' 2>/dev/null"));
      found >> window_;
      if (window_.empty()) std::this_thread::sleep_for(10ms);
    }
    if (!window_.empty()) return;
    // What became of the X server and, for a program in a terminal, what the
    // terminal shows.
    const std::optional<int> xvfbStatus = xvfb_->WaitFor(0s);
    const std::string pane = tmuxSocket_.empty() ? "" : Tmux("capture-pane -p -t e2e");
    FAIL() << "no window; stderr: " << ReadFile(work_ / "stderr") << "; the X server "
           << (xvfbStatus ? "ended with status " + std::to_string(*xvfbStatus) : "runs")
           << (pane.empty() ? "" : "; the terminal shows:\n" + pane);
  }

  std::pair<int, int> WindowSize() {
    std::istringstream geometry(Output("timeout 5 xwininfo -id " + window_));
    int width = 0, height = 0;
    for (std::string line; std::getline(geometry, line);) {
      std::sscanf(line.c_str(), "  Width: %d", &width);
      std::sscanf(line.c_str(), "  Height: %d", &height);
    }
    return {width, height};
  }

  std::optional<RgbImage> Screenshot() {
    return ParsePpm(Output("timeout 10 import -window " + window_ + " -depth 8 ppm:- 2>/dev/null"));
  }

  void Keys(const std::string& keys) {
    int status = -1;
    Output("timeout 5 xdotool key " + keys, &status);
    ASSERT_EQ(status, 0) << "xdotool key " << keys;
  }

  // From the title, Enter starts the show: card 1 follows.
  void StartTheShow() {
    ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "e2e-title", 30s);
    Keys("Return");
    ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "e2e-card1", 10s);
  }

  // Asks the window to close, as a window manager would.
  void CloseWindow() {
    Output("timeout 5 " + Quoted(NIMBREL_CLOSE_WINDOW_PROGRAM) + " " + window_);
  }

  // Waits until the window shows `expected` exactly, and reports the last
  // screenshot's differences if it never does.
  void ExpectPicture(const IndexedImage& expected, const std::string& name,
                     Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    IndexedImage last;
    do {
      if (const std::optional<RgbImage> shot = Screenshot()) {
        last = AsIndexed(*shot, expected.palette);
        if (SamePixels(last, expected)) return;
      }
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    if (last.width == 0) {
      ADD_FAILURE() << "no screenshot of the window for " << name;
      return;
    }
    EXPECT_SAME_PICTURE(last, expected, name);
  }

  // Waits until the screenshot satisfies `ready` and gives it.
  std::optional<RgbImage> AwaitScreenshot(const std::function<bool(const RgbImage&)>& ready,
                                          Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    std::optional<RgbImage> shot;
    do {
      shot = Screenshot();
      if (shot && ready(*shot)) return shot;
      std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return std::nullopt;
  }

  fs::path work_;
  std::string display_, window_;
  fs::path tmuxSocket_;
  std::unique_ptr<Process> xvfb_, windowManager_, program_;
};

TEST_F(WindowTest, TitleIsTheRecordersPictureAtTwiceTheSizeAndOnlyEnterEndsIt) {
  StartProgram();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  EXPECT_EQ(WindowSize(), std::make_pair(1280, 960))
      << "the largest multiple of 640 x 480 on 1920 x 1200";
  const IndexedImage title = ScaledByTwo(RecordedScene(titleScene));
  ExpectPicture(title, "e2e-title", 30s);
  // Keys the title wait reads and discards.
  Keys("1 2 3 a shift+b Escape Tab BackSpace space F1 F12 Up Home Next ctrl+c alt+x");
  std::this_thread::sleep_for(500ms);
  ExpectPicture(title, "e2e-title-after-other-keys", 0s);
  EXPECT_TRUE(program_->running());
  Keys("Return");
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "e2e-card1", 30s);
  EXPECT_EQ(WindowSize(), std::make_pair(1280, 960));
}

// The 4:3 picture's place in a screenshot: what is wrong with it, or nothing
// when every pixel outside `picture` is black and the non-black pixels reach
// within `slack` of its edges.
struct Placement {
  int left, top, width, height;
};

std::string PlacementProblems(const RgbImage& shot, const Placement& picture, int slack) {
  int minX = shot.width, maxX = -1, minY = shot.height, maxY = -1;
  int notBlackOutside = 0;
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool inside = x >= picture.left && x < picture.left + picture.width &&
                          y >= picture.top && y < picture.top + picture.height;
      if (shot.BlackAt(x, y)) continue;
      if (!inside) {
        ++notBlackOutside;
        continue;
      }
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  std::ostringstream problems;
  if (notBlackOutside > 0) problems << notBlackOutside << " pixels of the border not black; ";
  if (minX > picture.left + slack || maxX < picture.left + picture.width - 1 - slack ||
      minY > picture.top + slack || maxY < picture.top + picture.height - 1 - slack) {
    problems << "the picture spans x " << minX << " to " << maxX << ", y " << minY << " to "
             << maxY;
  }
  return problems.str();
}

// The grey fade-in: mode 13h, with grey speckle all over the picture.
bool ShowsGreySpeckle(const RgbImage& shot) {
  int grey = 0;
  for (std::size_t i = 0; i < shot.rgb.size(); i += 3) {
    const std::uint8_t* p = &shot.rgb[i];
    if (p[0] != 0 && p[0] == p[1] && p[1] == p[2] && p[0] < 200) ++grey;
  }
  return grey > shot.width * shot.height / 8;
}

TEST_F(WindowTest, ModeThirteenIsCentredAtFourByThreeWithABlackBorderInAnyWindowShape) {
  StartProgram();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "e2e-title", 30s);
  Keys("Return");
  const struct {
    int windowWidth, windowHeight;
    Placement picture;
  } shapes[] = {
      {1600, 700, {333, 0, 933, 700}},  // wide: pillarbox; 700 * 4 / 3 = 933.3
      {800, 1000, {0, 200, 800, 600}},  // tall: letterbox
  };
  for (const auto& shape : shapes) {
    SCOPED_TRACE(std::to_string(shape.windowWidth) + "x" + std::to_string(shape.windowHeight));
    Output("timeout 5 xdotool windowsize " + window_ + " " + std::to_string(shape.windowWidth) +
           " " + std::to_string(shape.windowHeight));
    std::string problems = "no mode 13h picture";
    AwaitScreenshot(
        [&](const RgbImage& shot) {
          if (shot.width != shape.windowWidth || shot.height != shape.windowHeight ||
              !ShowsGreySpeckle(shot)) {
            return false;
          }
          problems = PlacementProblems(shot, shape.picture, 4);
          return problems.empty();
        },
        30s);
    EXPECT_EQ(problems, "");
    EXPECT_EQ(WindowSize(), std::make_pair(shape.windowWidth, shape.windowHeight))
        << "a change of mode keeps the window's size";
  }
}

TEST_F(WindowTest, ClosingTheWindowMidShowEndsTheProgramAtOnceWithStatusZero) {
  StartProgram();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  StartTheShow();
  CloseWindow();
  const std::optional<int> status = program_->WaitFor(20s);
  ASSERT_TRUE(status) << "still running after the window was closed";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "") << "no report on stderr";
}

// Another client's drag and drop naming a source window that does not exist:
// SDL's requests about it fail with BadWindow, an error about a window that
// is not the program's, which is no lost display. The show goes on.
TEST_F(WindowTest, DropFromAWindowThatDoesNotExistIsNoLostDisplay) {
  StartProgram();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "e2e-title", 30s);
  int status = -1;
  Output("timeout 5 " + Quoted(NIMBREL_BOGUS_DROP_PROGRAM) + " " + window_, &status);
  ASSERT_EQ(status, 0) << "bogus_drop failed";
  // The picture is presented after a round trip that reads every error.
  Keys("Return");
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "e2e-card1", 10s);
  CloseWindow();
  const std::optional<int> ended = program_->WaitFor(20s);
  ASSERT_TRUE(ended) << "still running after the window was closed";
  EXPECT_EQ(*ended, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
}

class NoDisplayTest : public testing::ScratchTest {};

TEST_F(NoDisplayTest, OneLineOnStderrAndStatusOne) {
  const fs::path err = Scratch() / "stderr";
  // A display that no X server serves, with SDL left to choose its driver
  // (it falls back to "offscreen") and with the X11 driver asked for.
  for (const std::string driver : {"", "x11"}) {
    SCOPED_TRACE("SDL_VIDEODRIVER=" + driver);
    Process::Options options;
    options.environment = {{"DISPLAY", ":4711"},
                           {"WAYLAND_DISPLAY", ""},
                           {"SDL_VIDEODRIVER", driver},
                           {"LSAN_OPTIONS", leakSuppressions}};
    options.err = err;
    Process program({NIMBREL_PROGRAM}, options);
    const std::optional<int> status = program.WaitFor(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1);
    const std::string message = ReadFile(err);
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_EQ(message.rfind("nimbrel: cannot open the window: no display: ", 0), 0u) << message;
  }
}

// The ways out that must put the terminal's modes back and show the cursor,
// the status each gives and the one line it writes on stderr, if any.
struct WayOut {
  enum class How { closeWindow, destroyWindow, killXServer, signal };
  std::string name;
  How how;
  int signalNumber;
  int status;
  std::string message;
  std::string redirections = "";  // the program's own
  friend void PrintTo(const WayOut& c, std::ostream* out) { *out << c.name; }
};

class TerminalWayOutTest : public WindowTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(TerminalWayOutTest, LeavesTheTerminalsModesAsTheyWere) {
  const WayOut& way = GetParam();
  StartProgramInTerminal("", way.redirections);
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  StartTheShow();
  EXPECT_FALSE(CursorShown()) << "the cursor is hidden during the show";
  switch (way.how) {
    case WayOut::How::closeWindow:
      CloseWindow();
      break;
    case WayOut::How::destroyWindow:
      Output("timeout 5 xdotool windowclose " + window_);
      break;
    case WayOut::How::killXServer:
      kill(xvfb_->pid(), SIGKILL);
      break;
    case WayOut::How::signal: {
      const pid_t pid = WindowProgramPid();
      ASSERT_GT(pid, 0);
      kill(pid, way.signalNumber);
      break;
    }
  }
  const std::optional<int> status = TerminalProgramStatus(20s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, way.status);
  EXPECT_EQ(ReadFile(work_ / "stderr"), way.message);
  EXPECT_EQ(ReadFile(work_ / "stty-after"), ReadFile(work_ / "stty-before"));
  EXPECT_TRUE(CursorShown());
}

const std::string xConnectionLost =
    "nimbrel: the display was lost: the connection to the X server broke\n";

INSTANTIATE_TEST_SUITE_P(
    WaysOut, TerminalWayOutTest,
    ::testing::Values(
        WayOut{"WindowClosed", WayOut::How::closeWindow, 0, 0, ""},
        WayOut{"Sigterm", WayOut::How::signal, SIGTERM, 128 + SIGTERM, ""},
        WayOut{"Sighup", WayOut::How::signal, SIGHUP, 128 + SIGHUP, ""},
        WayOut{"Sigint", WayOut::How::signal, SIGINT, 128 + SIGINT, ""},
        WayOut{"SigtermNoTerminalInput", WayOut::How::signal, SIGTERM, 128 + SIGTERM, "",
               "</dev/null"},
        WayOut{"XServerKilled", WayOut::How::killXServer, 0, 1, xConnectionLost},
        WayOut{"WindowDestroyed", WayOut::How::destroyWindow, 0, 1,
               "nimbrel: the display was lost: X error BadWindow (invalid Window parameter)\n"}),
    [](const auto& info) { return info.param.name; });

// nimbrel stopped as a job of the shell (kill -TSTP to the job, as Ctrl+Z
// would in a terminal that is not raw) gives the terminal back; fg gives it
// raw mode and the screen it had again.
TEST_F(WindowTest, StoppedJobGivesTheTerminalBackAndFgTakesItAgain) {
  StartProgramFromShell();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  StartTheShow();
  const pid_t pid = WindowProgramPid();
  ASSERT_GT(pid, 0);
  const pid_t job = getpgid(pid);
  ASSERT_GT(job, 0);
  ASSERT_TRUE(TerminalInRawMode());
  const std::string screen = Tmux("capture-pane -p -t e2e");
  EXPECT_FALSE(CursorShown());

  kill(-job, SIGTSTP);
  ASSERT_TRUE(AwaitStopped(pid)) << "not stopped";
  EXPECT_TRUE(Await([&] { return !TerminalInRawMode(); }, 20s)) << "the terminal is still raw";
  EXPECT_TRUE(CursorShown());

  TypeInShell("fg");
  EXPECT_TRUE(Await([&] { return TerminalInRawMode(); }, 20s)) << "no raw mode after fg";
  EXPECT_TRUE(
      Await([&] { return Tmux("capture-pane -p -t e2e") == screen && !CursorShown(); }, 20s))
      << "the terminal shows:\n"
      << Tmux("capture-pane -p -t e2e") << "\nwith the cursor "
      << (CursorShown() ? "shown" : "hidden");
  // Raw: Ctrl+C is a key, not the end.
  Tmux("send-keys -t e2e C-c");
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(fs::exists(work_ / "status")) << "Ctrl+C ended the program";

  CloseWindow();
  const std::optional<int> status = TerminalProgramStatus(20s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
  EXPECT_EQ(ShellTerminalModes(), ReadFile(work_ / "stty-before"));
  EXPECT_TRUE(CursorShown());
}

// SIGTERM to a stopped nimbrel, with the SIGCONT that the shell's kill adds
// for a stopped job: it ends at once in the background, without stopping
// again on its terminal.
TEST_F(WindowTest, SigtermToAStoppedJobEndsIt) {
  StartProgramFromShell();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  StartTheShow();
  const pid_t pid = WindowProgramPid();
  ASSERT_GT(pid, 0);
  const pid_t job = getpgid(pid);
  ASSERT_GT(job, 0);
  kill(-job, SIGTSTP);
  ASSERT_TRUE(AwaitStopped(pid)) << "not stopped";
  kill(pid, SIGTERM);
  kill(-job, SIGCONT);
  const std::optional<int> status = TerminalProgramStatus(20s);
  ASSERT_TRUE(status) << "still running (stopped again: " << (AwaitStopped(pid) ? "yes" : "no")
                      << ")";
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
  EXPECT_EQ(ShellTerminalModes(), ReadFile(work_ / "stty-before"));
  EXPECT_TRUE(CursorShown());
}

TEST_F(WindowTest, TerminalKeysAreKeystrokesAndCtrlCIsOnlyAKey) {
  StartProgramInTerminal();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  const IndexedImage title = ScaledByTwo(RecordedScene(titleScene));
  ExpectPicture(title, "e2e-title", 30s);
  Tmux("send-keys -t e2e C-c x Up F1 Escape");
  std::this_thread::sleep_for(500ms);
  ExpectPicture(title, "e2e-title-after-terminal-keys", 0s);
  EXPECT_FALSE(fs::exists(work_ / "status")) << "Ctrl+C ended the program";
  Tmux("send-keys -t e2e Enter");
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "e2e-card1", 30s);
}

TEST_F(WindowTest, EnterTypedBeforeTheWindowOpenedEndsTheTitleWait) {
  // The terminal holds the Enter until the program reads it.
  StartProgramInTerminal("sleep 1; ");
  Tmux("send-keys -t e2e Enter");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "e2e-card1-at-once", 30s);
}

// The whole show (at 16 times its pace, as every whole show but the one
// that times it).
TEST_F(WindowTest, WholeShowWithTwoEntersAtTheTitle) {
  StartProgramInTerminal("echo 'on the terminal before the start'; ", "", "--speed 16");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "e2e-title", 30s);
  EXPECT_EQ(Trimmed(Tmux("capture-pane -p -t e2e")), "") << "the start-up screen was cleared";
  // The second Enter waits in the queue through the show and ends the
  // credits' wait as soon as it starts.
  Keys("Return Return");
  const std::optional<int> status = TerminalProgramStatus(600s);
  ASSERT_TRUE(status) << "the show did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
  EXPECT_EQ(ReadFile(work_ / "stty-after"), ReadFile(work_ / "stty-before"));
  EXPECT_EQ(Trimmed(Tmux("capture-pane -p -t e2e")), "") << "the terminal is left blank";
  EXPECT_EQ(Trimmed(Tmux("display-message -p -t e2e '#{cursor_x},#{cursor_y},#{cursor_flag}'")),
            "0,0,1")
      << "the cursor at row 1, column 1 and shown";
}

// The whole show with an Enter at each wait: the credits are the recorder's.
TEST_F(WindowTest, WholeShowWithEnterAtTheCredits) {
  StartProgramInTerminal("", "", "--speed 16");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "e2e-title", 30s);
  Keys("Return");
  ExpectPicture(ScaledByTwo(RecordedScene(creditsScene)), "e2e-credits", 600s);
  Keys("Return");
  const std::optional<int> status = TerminalProgramStatus(20s);
  ASSERT_TRUE(status) << "the credits' Enter did not end the show";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "") << "no report on stderr";
  EXPECT_EQ(ReadFile(work_ / "stty-after"), ReadFile(work_ / "stty-before"));
}

// nimbrel started in the background shows in its window and leaves the
// terminal to the shell: no raw mode, the cursor never hidden, and SIGTERM
// ends it with the terminal as it was.
TEST_F(WindowTest, BackgroundJobLeavesTheTerminalAlone) {
  StartProgramFromShell(" &");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  StartTheShow();
  EXPECT_FALSE(TerminalInRawMode());
  EXPECT_TRUE(CursorShown());
  const pid_t pid = WindowProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTERM);
  const std::optional<int> status = TerminalProgramStatus(20s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 128 + SIGTERM);
  EXPECT_EQ(ShellTerminalModes(), ReadFile(work_ / "stty-before"));
  EXPECT_TRUE(CursorShown());
}

// The whole show with an Enter typed in the window during card 1: it waits
// in the queue through the cards and effects, and the credits give way to it
// as soon as their wait begins. At twice the pace, not 16 times: card 1
// lasts 1.5 s, time for a screenshot to see that the Enter did not end it.
TEST_F(WindowTest, WholeShowWithEnterTypedDuringCardOne) {
  StartProgramInTerminal("", "", "--speed 2");
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  StartTheShow();
  Keys("Return");
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "e2e-card1-after-the-enter", 0s);
  const std::optional<int> status = TerminalProgramStatus(600s);
  ASSERT_TRUE(status) << "the show did not end: the Enter typed during card 1 was lost";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "") << "no report on stderr";
  EXPECT_EQ(ReadFile(work_ / "stty-after"), ReadFile(work_ / "stty-before"));
  EXPECT_TRUE(CursorShown());
}

// The command line: what needs no window never opens one (no X server
// serves this display), and a wrong one is one line and status 2.
class CommandLineTest : public testing::ScratchTest {};

TEST_F(CommandLineTest, HelpAndVersionExitZeroAndAWrongCommandLineTwoWithOneLine) {
  const fs::path& work = Scratch();
  const struct {
    std::vector<std::string> arguments;
    int status;
    std::string out, err;  // out: how it starts
  } cases[] = {
      {{"--help"}, 0, "Usage: nimbrel [OPTION]...\n", ""},
      {{"--version"}, 0, "nimbrel 1.0.0\n", ""},
      {{"--bogus"}, 2, "", "nimbrel: unknown option \"--bogus\" (see --help)\n"},
      {{"--speed", "32"}, 2, "", "nimbrel: --speed wants a number from 0.25 to 16, not \"32\"\n"},
      {{"stray"},
       2,
       "",
       "nimbrel: unexpected argument \"stray\": nimbrel takes options only (see --help)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    Process::Options options;
    options.environment = {
        {"DISPLAY", ":4711"}, {"WAYLAND_DISPLAY", ""}, {"LSAN_OPTIONS", leakSuppressions}};
    options.out = work / "stdout";
    options.err = work / "stderr";
    std::vector<std::string> arguments{NIMBREL_PROGRAM};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    Process program(arguments, options);
    const std::optional<int> status = program.WaitFor(20s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, c.status);
    const std::string out = ReadFile(work / "stdout");
    EXPECT_TRUE(c.out.empty() ? out.empty() : out.starts_with(c.out)) << out;
    EXPECT_EQ(ReadFile(work / "stderr"), c.err);
  }
  // A usage that cannot be written is a failure too: on a full disk, and into
  // a pipe whose reader has gone (it goes at once; the program starts later).
  const std::string program = Quoted(NIMBREL_PROGRAM);
  const std::string err = Quoted((work / "stderr").string());
  for (const auto& [name, command] : std::vector<std::pair<std::string, std::string>>{
           {"full", program + " --help >/dev/full 2>" + err + "; echo $?"},
           {"closed pipe",
            "{ (sleep 0.5; " + program + " --help 2>" + err + "; echo $? >&3) | true; } 3>&1"}}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Trimmed(Output("bash -c " + Quoted(command))), "2");
    const std::string line = ReadFile(work / "stderr");
    EXPECT_TRUE(line.starts_with("nimbrel: cannot write to standard output: ")) << line;
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
  }
}

TEST_F(WindowTest, ScaleOpensTheWindowAtThatMultipleOrTheLargestThatFits) {
  const struct {
    std::string scale;
    std::pair<int, int> size;
    std::string err;
  } cases[] = {
      {"1", {640, 480}, ""},
      {"2", {1280, 960}, ""},
      {"3",
       {1280, 960},
       "nimbrel: --scale 3 (1920x1440) is larger than the desktop (1920x1200): the window opens "
       "at 1280x960\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("--scale " + c.scale);
    window_.clear();
    StartProgram({"--scale", c.scale});
    ASSERT_NO_FATAL_FAILURE(FindWindow());
    EXPECT_EQ(WindowSize(), c.size);
    if (c.scale == "1") ExpectPicture(RecordedScene(titleScene), "e2e-title-scale-1", 30s);
    EXPECT_EQ(ReadFile(work_ / "stderr"), c.err);
    program_.reset();
  }
}

// The window manager's icon for the window: the recorder's 64-pixel icon,
// decoded here by ImageMagick, as _NET_WM_ICON's width, height and opaque
// ARGB pixels.
TEST_F(WindowTest, WindowIconIsTheRecordersIcon) {
  const testing::ScratchFolder icons;
  const testing::ProgramRun run =
      testing::RunRecorder({"--time", "12:00:00.00", "--icons", icons.Path().string()});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string greys =
      Output("convert " + Quoted((icons.Path() / "nimbrel-64.png").string()) + " -depth 8 gray:-");
  ASSERT_EQ(greys.size(), 64u * 64u);
  std::vector<unsigned long> expected{64, 64};
  for (const char grey : greys) {
    const unsigned long level = static_cast<unsigned char>(grey);
    expected.push_back(0xFF000000ul | level << 16 | level << 8 | level);
  }

  StartProgram();
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  std::string property =
      Output("timeout 5 xprop -id " + window_ + " -notype -f _NET_WM_ICON 32c _NET_WM_ICON");
  const std::size_t equals = property.find(" = ");
  ASSERT_NE(equals, std::string::npos) << property;
  std::replace(property.begin(), property.end(), ',', ' ');
  std::istringstream values(property.substr(equals + 3));
  std::vector<unsigned long> actual;
  for (unsigned long value = 0; values >> value;) actual.push_back(value);
  ASSERT_EQ(actual.size(), expected.size()) << property.substr(0, 200);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "value " << i << " of _NET_WM_ICON";
  }
}

TEST_F(WindowTest, FullscreenStartsAtTheDesktopsSizeAndAltEnterGoesBackToAWindow) {
  StartWindowManager();
  StartProgram({"--fullscreen"});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  EXPECT_EQ(AwaitWindowSize({1920, 1200}, 20s), std::make_pair(1920, 1200));
  Keys("alt+Return");
  EXPECT_EQ(AwaitWindowSize({1280, 960}, 20s), std::make_pair(1280, 960))
      << "back to the window's own size";
  Keys("alt+Return");
  EXPECT_EQ(AwaitWindowSize({1920, 1200}, 20s), std::make_pair(1920, 1200));
}

// Screens of other depths: 16 bits a pixel, and 30 (10 bits a colour),
// whose pixels SDL's window surface does not take, where SDL's renderer
// draws instead. The title at scale 1 is the recorder's, pixel for pixel.
class ScreenDepthTest : public WindowTest, public ::testing::WithParamInterface<int> {
 protected:
  std::string Screen() const override { return "1920x1200x" + std::to_string(GetParam()); }
};

// Where `shot` differs from `expected` by more than a step of 16 bits a
// pixel (5, 6 and 5 bits a colour: red and blue within 8, green within 4;
// ImageMagick reads 16-bit black as 8, 0, 8): the first such pixel's index,
// or nothing.
std::optional<std::size_t> FirstDifferenceAt16Bits(const RgbImage& shot,
                                                   const IndexedImage& expected) {
  if (shot.width != expected.width || shot.height != expected.height) return 0;
  for (std::size_t i = 0; i < expected.pixels.size(); ++i) {
    const Rgb6& colour = expected.palette[expected.pixels[i]];
    const std::uint8_t* pixel = &shot.rgb[3 * i];
    const auto near = [](std::uint8_t shown, std::uint8_t component, int step) {
      return std::abs(int{shown} - int{To8Bit(component)}) <= step;
    };
    if (!near(pixel[0], colour.red, 8) || !near(pixel[1], colour.green, 4) ||
        !near(pixel[2], colour.blue, 8)) {
      return i;
    }
  }
  return std::nullopt;
}

TEST_P(ScreenDepthTest, TitleIsTheRecordersAtScaleOne) {
  StartProgram({"--scale", "1"});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  const std::string name = "e2e-title-depth-" + std::to_string(GetParam());
  if (GetParam() == 16) {
    const IndexedImage expected = RecordedScene(titleScene);
    std::optional<RgbImage> shot;
    std::optional<std::size_t> difference = 0;
    Await(
        [&] {
          shot = Screenshot();
          difference = shot ? FirstDifferenceAt16Bits(*shot, expected) : 0;
          return !difference;
        },
        30s);
    if (difference) {
      const fs::path actual = fs::absolute("test-pictures") / (name + "-actual.ppm");
      fs::create_directories(actual.parent_path());
      if (shot) {
        std::ofstream out(actual, std::ios::binary);
        out << "P6\n" << shot->width << " " << shot->height << "\n255\n";
        out.write(reinterpret_cast<const char*>(shot->rgb.data()),
                  static_cast<std::streamsize>(shot->rgb.size()));
      }
      ADD_FAILURE() << name << ": first differs at pixel " << *difference << " of "
                    << expected.pixels.size() << " (the screenshot in " << actual << ")";
    }
  } else {
    ExpectPicture(RecordedScene(titleScene), name, 30s);
  }
  EXPECT_TRUE(program_->running()) << ReadFile(work_ / "stderr");
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
}

INSTANTIATE_TEST_SUITE_P(Depths, ScreenDepthTest, ::testing::Values(16, 24, 30),
                         [](const auto& info) { return std::to_string(info.param) + "Bits"; });

// The credits come when the recorder's report for the same --time and
// --speed says, within 2 %: the window shows the recorder's show at the
// period machine's pace, or X times it. The one whole show of the window at
// the period pace is here; the others at four times it, where a screenshot's
// lateness is still well within 2 %.
struct Timing {
  std::string name, time, speed;
  friend void PrintTo(const Timing& c, std::ostream* out) { *out << c.name; }
};

class WholeShowTimingTest : public WindowTest, public ::testing::WithParamInterface<Timing> {};

TEST_P(WholeShowTimingTest, CreditsComeWhenTheRecordersReportSays) {
  const testing::ProgramRun run =
      testing::RunRecorder({"--time", GetParam().time, "--speed", GetParam().speed, "--report"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const std::string& report = run.out;
  const std::optional<double> creditsS = testing::ReportedStart(report, creditsScene.name);
  ASSERT_TRUE(creditsS) << report;

  // At scale 1 the window shows the recorder's pictures pixel for pixel.
  StartProgram({"--time", GetParam().time, "--speed", GetParam().speed, "--scale", "1"});
  ASSERT_NO_FATAL_FAILURE(FindWindow());
  ExpectPicture(RecordedScene(titleScene), "e2e-title", 30s);
  const auto enter = Clock::now();
  Keys("Return");
  ExpectPicture(RecordedScene(creditsScene), "e2e-credits",
                std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(*creditsS * 1.1 + 10)));
  const double measuredS = std::chrono::duration<double>(Clock::now() - enter).count();
  EXPECT_NEAR(measuredS, *creditsS, *creditsS * 0.02) << report;
  std::printf("credits after %.2f s; the report says %.3f s\n", measuredS, *creditsS);
}

INSTANTIATE_TEST_SUITE_P(Times, WholeShowTimingTest,
                         ::testing::Values(Timing{"NoonAtThePeriodPace", "12:00:00.00", "1"},
                                           Timing{
                                               "BouncingLineEndingInItsThirdRunAtFourTimesTheSpeed",
                                               "00:00:18.32", "4"},
                                           Timing{"NoonAtFourTimesTheSpeed", "12:00:00.00", "4"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace nimbrel
