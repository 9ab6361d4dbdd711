// nimbrel on Wayland end to end: the real program in a headless sway
// (tests/e2e/support/sway.h), driven with key presses from wtype's virtual
// keyboard, checked with grim's screenshots of the output, which the window
// fills, and with what it leaves in its terminal (tmux, run as sway's user);
// and in SDL's window on weston, which the program takes where the
// compositor offers no xdg-decoration.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "tests/e2e/support/sway.h"
#include "tests/e2e/support/weston.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::AsIndexed;
using testing::Process;
using testing::Quoted;
using testing::ReadFile;
using testing::RecordedScene;
using testing::RgbImage;
using testing::SamePixels;
using testing::ScaledBy;
using testing::ScaledByTwo;
using testing::Trimmed;

const Scene& titleScene = scenes[0];
const Scene& card1Scene = scenes[1];

// GL's and Vulkan's libraries and Mesa's drivers, as they are mapped.
const char* const glLibraries[] = {"libGL",  "libEGL",   "libgallium",
                                   "swrast", "libglapi", "libvulkan"};

const std::string compositorLost =
    "nimbrel: the display was lost: the connection to the Wayland compositor broke\n";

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

// What every test here does in its compositor, sway's or weston's.
class WaylandSessionTest : public ::testing::Test {
 protected:
  void Begin(std::unique_ptr<testing::WaylandSession> session) {
    session_ = std::move(session);
    ASSERT_EQ(session_->Problem(), "");
    work_ = session_->Folder();
  }

  void TearDown() override {
    if (!tmuxSocket_.empty()) Tmux({"kill-server"});
    program_.reset();
    session_.reset();
    if (HasFailure()) {
      std::printf("the test's files are kept in %s\n", work_.c_str());
    } else if (!work_.empty()) {
      fs::remove_all(work_);
    }
  }

  static bool Await(const std::function<bool()>& holds, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!holds()) {
      if (Clock::now() >= deadline) return false;
      std::this_thread::sleep_for(20ms);
    }
    return true;
  }

  // nimbrel as a child of this test, with no terminal.
  void StartProgram(const std::vector<std::string>& options = {}) {
    Process::Options streams;
    streams.out = work_ / "stdout";
    streams.err = work_ / "stderr";
    std::vector<std::string> command{session_->Program().string()};
    command.insert(command.end(), options.begin(), options.end());
    program_ = std::make_unique<Process>(session_->AsUser(command), streams);
  }

  // nimbrel in a pseudo-terminal (tmux, as the compositor's user): the
  // terminal's modes go to stty-before and stty-after, its exit status to
  // status.
  void StartProgramInTerminal(const std::vector<std::string>& options = {}) {
    tmuxSocket_ = work_ / "tmux.socket";
    const std::string w = work_.string();
    std::vector<std::string> command{session_->Program().string()};
    command.insert(command.end(), options.begin(), options.end());
    const std::string script = "stty -g >" + Quoted(w + "/stty-before") + "; " +
                               testing::CommandLine(command) + " 2>" + Quoted(w + "/stderr") +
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
    return session_->Run(command, status);
  }

  bool CursorShown() {
    return Trimmed(Tmux({"display-message", "-p", "-t", "e2e", "#{cursor_flag}"})) == "1";
  }

  std::optional<int> TerminalProgramStatus(Clock::duration timeout) {
    if (!Await([&] { return fs::exists(work_ / "status"); }, timeout)) return std::nullopt;
    return std::stoi(ReadFile(work_ / "status"));
  }

  // The program run in tmux: the one whose whole command line is this
  // test's copy of it; -1, a failure added, when there is not one.
  pid_t TerminalProgram() {
    const std::string found =
        Trimmed(session_->Run({"pgrep", "-x", "-f", session_->Program().string()}));
    if (found.empty() || found.find('\n') != std::string::npos) {
      ADD_FAILURE() << "not one program: " << found;
      return -1;
    }
    return std::stoi(found);
  }

  // The compositor killed under the program run in tmux: one line, status 1
  // and the terminal as it was.
  void ExpectOneLineAndStatusOneWhenTheCompositorIsKilled() {
    kill(session_->Compositor().pid(), SIGKILL);
    const std::optional<int> status = TerminalProgramStatus(30s);
    ASSERT_TRUE(status) << "still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(ReadFile(work_ / "stderr"), compositorLost);
    EXPECT_EQ(ReadFile(work_ / "stty-after"), ReadFile(work_ / "stty-before"));
    EXPECT_TRUE(CursorShown());
  }

  // Waits until the output shows `expected` exactly, and reports the last
  // screenshot's differences if it never does.
  void ExpectPicture(const IndexedImage& expected, const std::string& name,
                     Clock::duration timeout) {
    IndexedImage last;
    const bool shown = Await(
        [&] {
          const std::optional<RgbImage> shot = session_->Screenshot();
          if (!shot) return false;
          last = AsIndexed(*shot, expected.palette);
          return SamePixels(last, expected);
        },
        timeout);
    if (shown) return;
    if (last.width == 0) {
      ADD_FAILURE() << name << ": no screenshot";
    } else {
      EXPECT_SAME_PICTURE(last, expected, name);
    }
  }

  std::unique_ptr<testing::WaylandSession> session_;
  fs::path work_, tmuxSocket_;
  std::unique_ptr<Process> program_;
};

class WaylandTest : public WaylandSessionTest {
 protected:
  void SetUp() override {
    auto sway = std::make_unique<testing::HeadlessSway>(NIMBREL_PROGRAM);
    sway_ = sway.get();
    Begin(std::move(sway));
  }

  void StartSway(const OutputSetup& setup) {
    ASSERT_TRUE(sway_->Start(setup.output)) << sway_->Problem();
  }

  std::optional<std::string> ProgramWindow() { return sway_->WindowNode("Nimbrel"); }

  void FindWindow() {
    if (Await([&] { return ProgramWindow().has_value(); }, 30s)) return;
    FAIL() << "no window; stderr: " << ReadFile(work_ / "stderr")
           << "; sway: " << (sway_->Compositor().WaitFor(0s) ? "ended" : "runs") << ", "
           << ReadFile(work_ / "sway.log");
  }

  void Keys(const std::vector<std::string>& wtypeArguments) {
    ASSERT_TRUE(sway_->Keys(wtypeArguments)) << "wtype " << testing::CommandLine(wtypeArguments);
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

  testing::HeadlessSway* sway_ = nullptr;  // session_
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

// The picture goes to the compositor in shared memory from a window of the
// program's own: no GL or Vulkan library and no driver of Mesa's is ever
// mapped, which on a machine without a GPU would draw in software at a
// core's cost, nor the LLVM that Mesa's software driver brings (SDL's window
// loads GL for every window it makes on Wayland, and LLVM stays once
// loaded). Looked at with the title shown and again after the picture
// changed.
TEST_F(WaylandTest, NoGlLibraryIsLoaded) {
  StartSway(plainOutput);
  StartProgram();
  FindWindow();
  const auto expectNoGl = [&](const std::string& when) {
    const std::string maps = ReadFile("/proc/" + std::to_string(program_->pid()) + "/maps");
    ASSERT_NE(maps, "") << "no maps of " << program_->pid();
    for (const char* library : glLibraries) {
      EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped " << when;
    }
    EXPECT_EQ(maps.find("libLLVM"), std::string::npos) << "LLVM is mapped " << when;
  };
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
  expectNoGl("at the title");
  Keys({"-k", "Return"});
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "wayland-card1", 10s);
  expectNoGl("at card 1");
}

// A virtual keyboard (an on-screen one; wtype here) whose key is held as the
// window opens: the window gets the keyboard with the key down and no
// modifiers event before it, where SDL 2.26 looked the key up in no layout
// and crashed. The program runs on, and later keys of other virtual
// keyboards, with no modifier pressed first, are taken: Enter at the title
// brings card 1.
TEST_F(WaylandTest, AVirtualKeyboardsKeysWithNoModifierFirst) {
  StartSway(plainOutput);
  Process held(sway_->AsUser({"wtype", "-P", "Return", "-s", "3000", "-p", "Return"}), {});
  std::this_thread::sleep_for(500ms);  // the key down before there is a window
  StartProgram();
  FindWindow();
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
  EXPECT_EQ(held.WaitFor(30s), 0) << "wtype holding Enter";
  ASSERT_FALSE(program_->WaitFor(1s))
      << "ended with status " << *program_->WaitFor(0s) << ": " << ReadFile(work_ / "stderr");
  // Typed once the keyboard is there, as an on-screen keyboard's keys are.
  ASSERT_TRUE(sway_->KeysAlone({"-s", "1000", "-k", "Return"}));
  ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "wayland-card1", 10s);
  for (int attempt = 0; attempt < 3; ++attempt) {
    ASSERT_TRUE(sway_->KeysAlone({"-s", "1000", "-k", "x"}));
  }
  EXPECT_TRUE(program_->running()) << ReadFile(work_ / "stderr");
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
}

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
    sway_->Message({"output", "HEADLESS-1", "resolution", mode});
    ExpectPicture(OnBlack(title, size.width, size.height, size.x, size.y), "wayland-" + mode, 30s);
  }
}

// Alt+Enter toggles fullscreen as sway tells it, from a window opened
// windowed and from one opened fullscreen (--fullscreen, asked for before the
// compositor's first configure).
struct FullscreenCase {
  const char* name;
  std::vector<std::string> options;
  std::vector<const char*> modes;  // sway's fullscreen_mode at first and after each toggle
  friend void PrintTo(const FullscreenCase& c, std::ostream* out) { *out << c.name; }
};

class WaylandFullscreenTest : public WaylandTest,
                              public ::testing::WithParamInterface<FullscreenCase> {
 protected:
  void ExpectFullscreenMode(const char* mode) {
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
};

TEST_P(WaylandFullscreenTest, AltEnterTogglesFullscreen) {
  StartSway(plainOutput);
  StartProgram(GetParam().options);
  FindWindow();
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
  const std::vector<const char*>& modes = GetParam().modes;
  ExpectFullscreenMode(modes.front());
  for (std::size_t toggle = 1; toggle < modes.size(); ++toggle) {
    Keys({"-M", "alt", "-k", "Return", "-m", "alt"});
    ExpectFullscreenMode(modes[toggle]);
  }
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title-fullscreen", 30s);
}

INSTANTIATE_TEST_SUITE_P(Starts, WaylandFullscreenTest,
                         ::testing::Values(FullscreenCase{"Windowed", {}, {"0", "1", "0", "1"}},
                                           FullscreenCase{
                                               "WithTheOption", {"--fullscreen"}, {"1", "0", "1"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Started from a terminal: the compositor killed mid-show gives one line,
// status 1 and the terminal as it was; so it does after the program was
// stopped and continued (as the shell's job control does, here by SIGSTOP
// and SIGCONT), which it shows by taking the keys again.
struct TerminalCase {
  const char* name;
  bool stopFirst;
  friend void PrintTo(const TerminalCase& c, std::ostream* out) { *out << c.name; }
};

class WaylandTerminalTest : public WaylandTest,
                            public ::testing::WithParamInterface<TerminalCase> {};

TEST_P(WaylandTerminalTest, CompositorKilledMidShowIsOneLineAndStatusOneWithTheTerminalAsItWas) {
  StartSway(plainOutput);
  StartProgramInTerminal();
  FindWindow();
  if (GetParam().stopFirst) {
    ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "wayland-title", 30s);
    const pid_t pid = TerminalProgram();
    ASSERT_GT(pid, 0);
    kill(pid, SIGSTOP);
    ASSERT_TRUE(Await([&] { return testing::IsStopped(pid); }, 30s)) << "not stopped";
    kill(pid, SIGCONT);
    ASSERT_TRUE(Await([&] { return !testing::IsStopped(pid); }, 30s)) << "not continued";
  }
  StartTheShow();
  EXPECT_FALSE(CursorShown()) << "the cursor is hidden during the show";
  ExpectOneLineAndStatusOneWhenTheCompositorIsKilled();
}

INSTANTIATE_TEST_SUITE_P(Runs, WaylandTerminalTest,
                         ::testing::Values(TerminalCase{"AsItRuns", false},
                                           TerminalCase{"AfterAStopAndAContinue", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// The compositor asks the window to close (its close button; sway's kill):
// the program ends at once with status 0 and nothing said.
TEST_F(WaylandTest, ClosingTheWindowMidShowEndsTheProgramAtOnceWithStatusZero) {
  StartSway(plainOutput);
  StartProgram();
  FindWindow();
  StartTheShow();
  sway_->Message({"[title=\"^Nimbrel$\"]", "kill"});
  const std::optional<int> status = program_->WaitFor(20s);
  ASSERT_TRUE(status) << "still running after the window was closed";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(ReadFile(work_ / "stderr"), "") << "no report on stderr";
}

// The whole show, at 16 times its pace (the window's pace is timed under
// X). The second Enter waits in the queue and ends the credits' wait as soon
// as it starts.
TEST_F(WaylandTest, WholeShowWithTwoEntersAtTheTitle) {
  StartSway(plainOutput);
  StartProgram({"--speed", "16"});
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
  Process program(sway_->AsUser({"env", "SDL_VIDEODRIVER=wayland", sway_->Program().string()}),
                  streams);
  const std::optional<int> status = program.WaitFor(30s);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(*status, 1);
  const std::string message = ReadFile(work_ / "stderr");
  EXPECT_TRUE(message.starts_with("nimbrel: cannot open the window: no display: ")) << message;
  EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
  EXPECT_FALSE(message.ends_with(": \n")) << "no reason: " << message;
}

// SDL's window, where the compositor offers no xdg-decoration (as GNOME's
// does not): weston (tests/e2e/support/weston.h), which makes the window
// fill its output of 1280 x 960, the program run in tmux and its keys typed
// there.
class WestonTest : public WaylandSessionTest {
 protected:
  explicit WestonTest(testing::Weston::Seat seat = testing::Weston::Seat::withoutDevices)
      : seat_(seat) {}

  void SetUp() override {
    auto made = std::make_unique<testing::Weston>(NIMBREL_PROGRAM);
    testing::Weston& weston = *made;
    Begin(std::move(made));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(weston.Start(1280, 960, seat_)) << weston.Problem();
  }

  void Enter() {
    int status = -1;
    Tmux({"send-keys", "-t", "e2e", "Enter"}, &status);
    ASSERT_EQ(status, 0) << "tmux typed no Enter";
  }

  void StartTheShow() {
    ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "weston-title", 30s);
    Enter();
    ExpectPicture(ScaledByTwo(RecordedScene(card1Scene)), "weston-card1", 10s);
    EXPECT_FALSE(fs::exists(work_ / "status")) << "ended: " << ReadFile(work_ / "stderr");
  }

  // The second Enter waits in the queue and ends the credits' wait as soon
  // as it starts.
  void TwoEntersEndTheShow() {
    Enter();
    Enter();
    const std::optional<int> status = TerminalProgramStatus(600s);
    ASSERT_TRUE(status) << "the show did not end";
    EXPECT_EQ(*status, 0);
    EXPECT_EQ(ReadFile(work_ / "stderr"), "");
  }

 private:
  testing::Weston::Seat seat_;
};

// weston's headless backend offers no seat at all, where SDL's window does
// not start (SDL 2.26 crashed there, status 139): the program's own window
// opens instead, with no frame, which no one could use there, and takes its
// keys from its terminal.
class SeatlessWestonTest : public WestonTest {
 protected:
  SeatlessWestonTest() : WestonTest(testing::Weston::Seat::none) {}
};

// The title and card 1 exactly, in SDL's window: SDL draws its frame with
// libdecor where there is no xdg-decoration, and libdecor loads a plugin
// that draws it (none shows here, the window filling the output); the
// program's own window never loads one. The picture goes in shared memory
// on SDL's surface, and GL, which SDL loads for the window, is let go: a
// renderer of SDL's would keep it (LLVM, once loaded by Mesa, stays).
TEST_F(WestonTest, TitleAndCard1AreTheRecordersInSdlsWindow) {
  StartProgramInTerminal();
  StartTheShow();
  const pid_t pid = TerminalProgram();
  ASSERT_GT(pid, 0);
  const std::string maps = ReadFile("/proc/" + std::to_string(pid) + "/maps");
  EXPECT_NE(maps.find("/libdecor/plugins-1/"), std::string::npos) << "no plugin of libdecor's";
  for (const char* library : glLibraries) {
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
  }
  EXPECT_EQ(ReadFile(work_ / "stderr"), "");
}

TEST_F(WestonTest, CompositorKilledMidShowIsOneLineAndStatusOneWithTheTerminalAsItWas) {
  StartProgramInTerminal();
  StartTheShow();
  ExpectOneLineAndStatusOneWhenTheCompositorIsKilled();
}

// The whole show at 16 times its pace.
TEST_F(WestonTest, WholeShowWithTwoEntersAtTheTitle) {
  StartProgramInTerminal({"--speed", "16"});
  ExpectPicture(ScaledByTwo(RecordedScene(titleScene)), "weston-title", 30s);
  TwoEntersEndTheShow();
}

// No screenshot: weston's headless output shows no window in them (one of
// weston's own clients, weston-simple-shm, is black too). The Enters wait
// in the terminal until the program reads them.
TEST_F(SeatlessWestonTest, WholeShowInTheProgramsOwnWindow) {
  StartProgramInTerminal({"--speed", "16"});
  TwoEntersEndTheShow();
}

}  // namespace
}  // namespace nimbrel
