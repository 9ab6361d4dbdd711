// nimbrel in a terminal, end to end: the real program in tmux with no
// display, looked at with capture-pane while it runs and through what it
// wrote, read back by the tests' own small terminal.
//
// Each test has its own tmux server (a socket in its own folder), and every
// tmux command runs under `timeout`.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "host/terminal/cells.h"
#include "host/terminal/sixel.h"
#include "host/terminal/terminal_host.h"
#include "host/tty/tty.h"
#include "show/scenes.h"
#include "tests/e2e/support/process.h"
#include "tests/e2e/support/screenshot.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/recorder_report.h"
#include "tests/support/scratch.h"
#include "tests/terminal/reference_scale.h"
#include "tests/terminal/screen_decoder.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::Quoted;
using testing::ScreenDecoder;

constexpr int columns = 160, rows = 50;
constexpr const char* fixedTime = "12:00:00.00";

// What the program asks every terminal at its start: whether it has
// synchronized output (DECRQM 2026), then its device attributes; and a
// terminal with sixels after that: its largest graphic (XTSMGRAPHICS), its
// name and version (XTVERSION), the device attributes again.
constexpr std::string_view askedAtStart = "\x1b[?2026$p\x1b[c";
constexpr std::string_view askedOfSixels = "\x1b[?2;1S\x1b[>0q\x1b[c";

// The scenes looked for, in show order: the text screens but the closing line,
// which the end of the program removes as soon as it is printed, and the
// effects.
std::vector<const Scene*> ScenesShownIn(ScreenMode mode) {
  std::vector<const Scene*> found;
  for (const Scene& scene : scenes) {
    if (scene.mode == mode && &scene != &scenes.back()) found.push_back(&scene);
  }
  return found;
}
const std::vector<const Scene*> textScreens = ScenesShownIn(ScreenMode::vga12h);
const std::vector<const Scene*> effectScenes = ScenesShownIn(ScreenMode::vga13h);

// The 80 x 30 text grid centred in the terminal.
constexpr int textLeft = (columns - 80) / 2, textTop = (rows - 30) / 2;

// Whether the pane's lines show the screen's rows in their cells.
bool ShowsScreen(const std::vector<std::string>& lines, const Scene& screen, int left, int top) {
  for (std::size_t i = 0; i < screen.rows.size(); ++i) {
    const std::size_t line = static_cast<std::size_t>(top) + i;
    const std::string expected =
        screen.rows[i].empty()
            ? ""
            : std::string(static_cast<std::size_t>(left), ' ') + std::string(screen.rows[i]);
    if (line >= lines.size() ? !expected.empty() : lines[line] != expected) return false;
  }
  return true;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// What capture-pane -e shows, as cells.
ScreenDecoder ScreenOfCapture(const std::string& capture, int width, int height) {
  ScreenDecoder decoder(width, height);
  decoder.Feed("\x1b[?7l");
  std::size_t start = 0;
  for (int row = 0; row < height && start <= capture.size(); ++row) {
    std::size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    // The colours carry on from one line to the next, as capture-pane writes them.
    decoder.Feed("\x1b[" + std::to_string(row + 1) + ";1H" + capture.substr(start, end - start));
    start = end + 1;
  }
  return decoder;
}

// A cell that shows a pixel of a picture that is not black.
bool IsPictureCell(const Cell& cell) {
  constexpr Rgb8 black{0, 0, 0};
  switch (cell.glyph) {
    case U'\u2580':
    case U'\u2584':
      return !(cell.foreground == black && cell.background == black);
    case U'\u2588':
      return !(cell.foreground == black);
    case U' ':
      return !(cell.background == black);
    default:
      return false;
  }
}

// The columns and rows of cells with something of a picture in them.
struct Extent {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  bool Empty() const { return right < 0; }
};

Extent PictureExtent(const CellGrid& screen) {
  Extent extent;
  for (int row = 0; row < screen.rows; ++row) {
    for (int column = 0; column < screen.columns; ++column) {
      if (!IsPictureCell(screen.At(column, row))) continue;
      extent.left = std::min(extent.left, column);
      extent.right = std::max(extent.right, column);
      extent.top = std::min(extent.top, row);
      extent.bottom = std::max(extent.bottom, row);
    }
  }
  return extent;
}

class TerminalShowTest : public testing::ScratchTest {
 protected:
  void TearDown() override { Tmux({"kill-server"}); }

  // tmux of this test's own server; its standard output.
  std::string Tmux(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(),
                     {"5", "/usr/bin/tmux", "-S", (Scratch() / "tmux").string()});
    return testing::RunProgram("/usr/bin/timeout", arguments).out;
  }

  // nimbrel with no display in a tmux pane of paneColumns x paneRows,
  // everything it writes copied to the file `stream`; the terminal's modes
  // before and after go to stty-before and stty-after, its status to status.
  // `environment` ("NAME=value ...") is set for it.
  void Start(const std::string& arguments, const std::string& environment = "",
             int paneColumns = columns, int paneRows = rows) {
    const std::string w = Scratch().string();
    const std::string script =
        "while [ ! -e " + Quoted(w + "/go") + " ]; do sleep 0.01; done; stty -a >" +
        Quoted(w + "/stty-before") + "; env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
        environment + " " + Quoted(NIMBREL_PROGRAM) + " " + arguments + " 2>" +
        Quoted(w + "/stderr") + "; echo $? >" + Quoted(w + "/status.tmp") + "; stty -a >" +
        Quoted(w + "/stty-after") + "; mv " + Quoted(w + "/status.tmp") + " " +
        Quoted(w + "/status") + "; exec sleep 600";
    Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "show", "-x", std::to_string(paneColumns),
          "-y", std::to_string(paneRows), script});
    Tmux({"set", "-g", "status", "off"});
    Tmux({"pipe-pane", "-t", "show", "cat >" + Quoted(w + "/stream")});
    ASSERT_EQ(Tmux({"display-message", "-p", "-t", "show", "#{pane_pipe}"}), "1\n")
        << "tmux did not start";
    std::ofstream(Scratch() / "go").put('\n');
  }

  // nimbrel with no display as a job of an interactive shell with job
  // control in the pane, in a subshell with the line that writes its status,
  // so that the shell stops and continues them together; in the background
  // with `&`. The modes the shell gives its commands go to stty-before, and
  // once the program has ended to stty-after.
  void StartInShell(const std::string& arguments, const std::string& background = "") {
    inShell_ = true;
    Tmux({"-f", "/dev/null", "new-session", "-d", "-s", "show", "-x", std::to_string(columns), "-y",
          std::to_string(rows), "env HISTFILE= PS1='$ ' bash --norc --noprofile -i"});
    Tmux({"set", "-g", "status", "off"});
    const std::string w = Scratch().string();
    TypeInShell("stty -a >" + Quoted(w + "/stty-before") +
                "; ( env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " +
                Quoted(NIMBREL_PROGRAM) + " " + arguments + " 2>" + Quoted(w + "/stderr") +
                "; echo $? >" + Quoted(w + "/status.tmp") + "; mv " + Quoted(w + "/status.tmp") +
                " " + Quoted(w + "/status") + " )" + background);
  }

  void TypeInShell(const std::string& line) {
    Tmux({"send-keys", "-t", "show", "-l", line});
    Tmux({"send-keys", "-t", "show", "Enter"});
  }

  bool Ended() const { return fs::exists(Scratch() / "status"); }

  std::string Capture(bool colours) {
    std::vector<std::string> arguments = {"capture-pane", "-p", "-t", "show"};
    if (colours) arguments.push_back("-e");
    return Tmux(arguments);
  }

  std::optional<int> WaitForStatus(Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!Ended()) {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::stoi(testing::ReadFile(Scratch() / "status"));
  }

  // Polls the pane until `seen` says yes, or the timeout passes.
  bool WaitFor(const std::function<bool()>& seen, Clock::duration timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
      if (seen()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // A flag of the pane (cursor_flag, wrap_flag): whether the cursor shows,
  // whether autowrap is on.
  bool PaneFlag(const std::string& flag) {
    return Tmux({"display-message", "-p", "-t", "show", "#{" + flag + "}"}) == "1\n";
  }

  // The terminal's modes seen from outside: raw mode has -isig.
  bool RawMode() {
    std::string tty = Tmux({"display-message", "-p", "-t", "show", "#{pane_tty}"});
    tty.erase(tty.find_last_not_of('\n') + 1);
    return testing::RunProgram("/usr/bin/timeout", {"5", "/usr/bin/stty", "-a", "-F", tty})
               .out.find("-isig") != std::string::npos;
  }

  // nimbrel's process, found among the descendants of the pane's shell.
  pid_t ProgramPid() {
    std::vector<pid_t> processes = {
        std::stoi(Tmux({"display-message", "-p", "-t", "show", "#{pane_pid}"}))};
    for (std::size_t i = 0; i < processes.size(); ++i) {
      const std::string process = "/proc/" + std::to_string(processes[i]);
      if (i > 0 && testing::ReadFile(process + "/comm") == "nimbrel\n") return processes[i];
      std::istringstream children(
          testing::ReadFile(process + "/task/" + std::to_string(processes[i]) + "/children"));
      for (pid_t child = 0; children >> child;) processes.push_back(child);
    }
    return -1;
  }

  // Whether the process is stopped (state T in /proc) within the timeout.
  bool Stopped(pid_t pid, Clock::duration timeout = 20s) {
    return WaitFor([pid] { return testing::IsStopped(pid); }, timeout);
  }

  bool ShowsTitle() {
    return ShowsScreen(Lines(Capture(false)), *textScreens.front(), textLeft, textTop);
  }

  // What every way out leaves: the status, nothing on stderr, the modes as
  // they were, the cursor shown and autowrap on.
  void ExpectTerminalGivenBack(int status) {
    const std::optional<int> ended = WaitForStatus(20s);
    ASSERT_TRUE(ended) << "still running";
    EXPECT_EQ(*ended, status);
    if (inShell_) {
      const fs::path after = Scratch() / "stty-after";
      TypeInShell("stty -a >" + Quoted(after.string() + ".tmp") + "; mv " +
                  Quoted(after.string() + ".tmp") + " " + Quoted(after.string()));
      WaitFor([&] { return fs::exists(after); }, 20s);
    }
    EXPECT_EQ(testing::ReadFile(Scratch() / "stderr"), "");
    EXPECT_EQ(testing::ReadFile(Scratch() / "stty-after"),
              testing::ReadFile(Scratch() / "stty-before"));
    EXPECT_TRUE(PaneFlag("cursor_flag")) << "the cursor is hidden";
    EXPECT_TRUE(PaneFlag("wrap_flag")) << "autowrap is off";
  }

 private:
  bool inShell_ = false;  // started by StartInShell
};

// The recorder's pictures of the show at the same time of day.
std::map<std::string, IndexedImage> RecordedEffects(const fs::path& folder) {
  std::map<std::string, IndexedImage> pictures;
  if (testing::RunRecorder({"--time", fixedTime, "--out", folder.string()}).exitStatus != 0) {
    return pictures;
  }
  for (const Scene* scene : effectScenes) {
    const std::string name(scene->name);
    pictures[name] = testing::ReadPng((folder / (name + ".png")).string());
  }
  return pictures;
}

// The 24-bit colours (foreground 38;2 and background 48;2) that the SGR
// sequences of a capture set. A hand scan rather than std::regex, which GCC 12
// cannot compile cleanly at -O2 with sanitizers.
struct Rgb {
  int r, g, b;
};
std::vector<Rgb> TrueColours(const std::string& capture) {
  std::vector<Rgb> colours;
  const auto number = [&](std::size_t& at) {
    int value = 0;
    const std::size_t start = at;
    while (at < capture.size() && capture[at] >= '0' && capture[at] <= '9') {
      value = value * 10 + (capture[at++] - '0');
    }
    return at > start && at - start <= 3 ? value : -1;
  };
  for (std::size_t at = capture.find("8;2;"); at != std::string::npos;
       at = capture.find("8;2;", at + 1)) {
    if (at < 2 || (capture[at - 1] != '3' && capture[at - 1] != '4') ||
        (capture[at - 2] != '[' && capture[at - 2] != ';')) {
      continue;
    }
    std::size_t cursor = at + 4;
    const int r = number(cursor);
    if (r < 0 || cursor >= capture.size() || capture[cursor++] != ';') continue;
    const int g = number(cursor);
    if (g < 0 || cursor >= capture.size() || capture[cursor++] != ';') continue;
    const int b = number(cursor);
    if (b >= 0) colours.push_back({r, g, b});
  }
  return colours;
}

// The whole show, at 16 times its pace (TerminalWholeShowTimingTest times it).
TEST_F(TerminalShowTest, WholeShow) {
  Start(std::string("--time ") + fixedTime + " --speed 16");
  // Every text screen, as its rows in the right cells, and mid-effect the
  // 24-bit grey half blocks.
  std::map<std::string_view, bool> shown;
  bool greyHalfBlocks = false, otherColours = false;
  const auto deadline = Clock::now() + 300s;
  bool titlePassed = false;
  Clock::time_point nextCreditsEnter{};
  while (!Ended() && Clock::now() < deadline) {
    const std::string capture = Capture(true);
    const std::vector<std::string> lines = Lines(Capture(false));
    for (const Scene* screen : textScreens) {
      if (ShowsScreen(lines, *screen, textLeft, textTop)) shown[screen->name] = true;
    }
    if (capture.find("\u2580") != std::string::npos) {
      for (const Rgb& colour : TrueColours(capture)) {
        if (colour.r == colour.g && colour.g == colour.b) {
          greyHalfBlocks = true;
        } else {
          otherColours = true;
        }
      }
    }
    if (shown[textScreens.front()->name] && !titlePassed) {
      titlePassed = true;
      Tmux({"send-keys", "-t", "show", "Enter"});
    }
    // One Enter ends the credits' wait; another only if that one was lost,
    // since an Enter that reaches the shell's terminal after the end is
    // echoed there and moves the cursor.
    if (shown[textScreens.back()->name] && Clock::now() >= nextCreditsEnter) {
      Tmux({"send-keys", "-t", "show", "Enter"});
      nextCreditsEnter = Clock::now() + 5s;
    }
    std::this_thread::sleep_for(30ms);
  }
  const std::optional<int> status = WaitForStatus(20s);
  ASSERT_TRUE(status) << "the show did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(testing::ReadFile(Scratch() / "stderr"), "");
  EXPECT_EQ(testing::ReadFile(Scratch() / "stty-after"),
            testing::ReadFile(Scratch() / "stty-before"));
  for (const Scene* screen : textScreens) EXPECT_TRUE(shown[screen->name]) << screen->name;
  EXPECT_TRUE(greyHalfBlocks);
  EXPECT_FALSE(otherColours);

  // What the program wrote, read back: the last picture of each effect
  // before the next screen's text is the recorder's, scaled the same way.
  const std::map<std::string, IndexedImage> recorded = RecordedEffects(Scratch() / "recorded");
  ASSERT_EQ(recorded.size(), effectScenes.size()) << "nimbrel-record failed";
  std::string stream = testing::ReadFile(Scratch() / "stream");
  // The terminal is asked once, before anything is drawn.
  EXPECT_EQ(stream.find(askedAtStart), 0u);
  EXPECT_EQ(stream.find(askedAtStart, 1), std::string::npos);
  if (stream.starts_with(askedAtStart)) stream.erase(0, askedAtStart.size());
  ScreenDecoder decoder(columns, rows);
  std::optional<CellGrid> lastPicture;
  std::size_t effect = 0;
  // The picture in cells across and half cells down (a half cell is square):
  // the 100 half cells high, 133 wide (4:3 is 133.3), 13 cells left of it
  // and 14 right.
  constexpr HalfBlockRect rect{13, 0, 133, 100};
  const std::string frameEnd = "\x1b[?2026l";
  for (std::size_t at = 0; at < stream.size();) {
    std::size_t end = stream.find(frameEnd, at);
    end = end == std::string::npos ? stream.size() : end + frameEnd.size();
    decoder.Feed(std::string_view(stream).substr(at, end - at));
    at = end;
    const CellGrid& screen = decoder.Screen();
    if (!PictureExtent(screen).Empty()) {
      lastPicture = screen;
      continue;
    }
    if (!lastPicture || effect >= effectScenes.size()) continue;
    // The first frame after a picture that holds text ends the effect.
    bool text = false;
    for (const Cell& cell : screen.cells) text = text || (cell.glyph != U' ');
    if (!text) continue;
    const std::string_view name = effectScenes[effect]->name;
    const IndexedImage& picture = recorded.at(std::string(name));
    EXPECT_EQ(testing::HalfBlockPixels(*lastPicture, rect),
              testing::ReferenceScale(picture.pixels, rect.width, rect.height))
        << name;
    if (effect == 0) {
      // The fade-in brightens all of its picture: it fills the 4:3 rectangle.
      const Extent extent = PictureExtent(*lastPicture);
      EXPECT_EQ(extent.left, rect.left);
      EXPECT_EQ(extent.right, rect.left + rect.width - 1);
      EXPECT_EQ(extent.top, rect.top / 2);
      EXPECT_EQ(extent.bottom, (rect.top + rect.height - 1) / 2);
    }
    ++effect;
    lastPicture.reset();
  }
  EXPECT_EQ(effect, effectScenes.size());
  EXPECT_TRUE(decoder.Problems().empty()) << decoder.Problems().front();
  EXPECT_TRUE(decoder.CursorShown());
  EXPECT_TRUE(decoder.Autowrap());
  EXPECT_EQ(decoder.CursorColumn(), 0);
  EXPECT_EQ(decoder.CursorRow(), 0);
  EXPECT_EQ(Capture(false).find_first_not_of('\n'), std::string::npos) << "left blank";
  EXPECT_EQ(Tmux({"display-message", "-p", "-t", "show", "#{cursor_x},#{cursor_y},#{cursor_flag}"}),
            "0,0,1\n");
}

// The credits come after the period time the recorder's report gives them
// at the same time of day, or a quarter of it at --speed 4: the terminal host
// holds the show to the period machine's pace, or X times it. The one whole
// show of the terminal at the period pace is here.
struct TerminalTiming {
  const char* name;
  int speed;
  friend void PrintTo(const TerminalTiming& c, std::ostream* out) { *out << c.name; }
};

class TerminalWholeShowTimingTest : public TerminalShowTest,
                                    public ::testing::WithParamInterface<TerminalTiming> {};

TEST_P(TerminalWholeShowTimingTest, CreditsComeWhenTheReportSays) {
  const int speed = GetParam().speed;
  const testing::ProgramRun run = testing::RunRecorder({"--time", fixedTime, "--report"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;
  const Scene& credits = *textScreens.back();
  const std::optional<double> reportedS = testing::ReportedStart(run.out, credits.name);
  ASSERT_TRUE(reportedS) << run.out;
  const double expectedS = *reportedS / speed;

  Start(std::string("--terminal --time ") + fixedTime + " --speed " + std::to_string(speed));
  ASSERT_TRUE(WaitFor([&] { return ShowsTitle(); }, 10s)) << Capture(false);
  Tmux({"send-keys", "-t", "show", "Enter"});
  const auto enter = Clock::now();
  const auto shown = [&] { return ShowsScreen(Lines(Capture(false)), credits, textLeft, textTop); };
  ASSERT_TRUE(WaitFor(shown, std::chrono::duration_cast<Clock::duration>(
                                 std::chrono::duration<double>(expectedS * 1.1 + 10))))
      << Capture(false);
  const double measuredS = std::chrono::duration<double>(Clock::now() - enter).count();
  EXPECT_NEAR(measuredS, expectedS, expectedS * 0.03) << run.out;
  std::printf("credits after %.2f s; the report's %.3f s at --speed %d is %.3f s\n", measuredS,
              *reportedS, speed, expectedS);
  Tmux({"send-keys", "-t", "show", "Enter"});
  ExpectTerminalGivenBack(0);
}

INSTANTIATE_TEST_SUITE_P(Speeds, TerminalWholeShowTimingTest,
                         ::testing::Values(TerminalTiming{"AtThePeriodPace", 1},
                                           TerminalTiming{"AtFourTimesTheSpeed", 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// In the usual 80 x 24 terminal, lower than the text screens' 30 rows, every
// row of text of the title, the cards and the credits, the credits' last
// line with it, is read in the pane while its screen shows. The show runs at
// four times its pace; Enter goes at the title and the credits once their
// last rows have been read.
TEST_F(TerminalShowTest, EveryRowOfTextIsReadInTwentyFourRows) {
  Start(std::string("--time ") + fixedTime + " --speed 4", "", 80, 24);
  std::map<std::string, bool> read;  // every row of text of every screen
  for (const Scene* screen : textScreens) {
    for (const std::string_view row : screen->rows) {
      if (!row.empty()) read[std::string(row)] = false;
    }
  }
  const std::string titleEnd(textScreens.front()->rows.back()),
      creditsEnd(textScreens.back()->rows.back());
  bool titlePassed = false;
  Clock::time_point nextCreditsEnter{};
  const auto deadline = Clock::now() + 120s;
  while (!Ended() && Clock::now() < deadline) {
    for (const std::string& line : Lines(Capture(false))) {
      if (const auto row = read.find(line); row != read.end()) row->second = true;
    }
    if (!titlePassed && read[titleEnd]) {
      titlePassed = true;
      Tmux({"send-keys", "-t", "show", "Enter"});
    }
    // Another Enter only if the first was lost (see WholeShow).
    if (read[creditsEnd] && Clock::now() >= nextCreditsEnter) {
      Tmux({"send-keys", "-t", "show", "Enter"});
      nextCreditsEnter = Clock::now() + 5s;
    }
    std::this_thread::sleep_for(20ms);
  }
  for (const auto& [row, seen] : read) EXPECT_TRUE(seen) << row;
  ExpectTerminalGivenBack(0);
}

// A resize during an effect lays the picture out again, and the next card's
// text is centred in the new size.
TEST_F(TerminalShowTest, ResizeLaysThePictureOutAgain) {
  Start("");
  ASSERT_TRUE(WaitFor(
      [&] { return ShowsScreen(Lines(Capture(false)), *textScreens.front(), textLeft, textTop); },
      10s));
  Tmux({"send-keys", "-t", "show", "Enter"});
  ASSERT_TRUE(WaitFor([&] { return Capture(false).find("\u2580") != std::string::npos; }, 10s));
  constexpr int newColumns = 120, newRows = 40;
  Tmux({"resize-window", "-t", "show", "-x", std::to_string(newColumns), "-y",
        std::to_string(newRows)});
  // 80 half cells high, 107 wide (106.7), 6 cells left and 7 right of it.
  constexpr HalfBlockRect rect{6, 0, 107, 80};
  // The fade-in fills the new rectangle, and nothing is drawn beside it.
  Extent extent;
  std::string capture;
  const bool filled = WaitFor(
      [&] {
        capture = Capture(true);
        extent = PictureExtent(ScreenOfCapture(capture, newColumns, newRows).Screen());
        return extent.left == rect.left && extent.right == rect.left + rect.width - 1 &&
               extent.bottom == (rect.top + rect.height - 1) / 2;
      },
      20s);
  EXPECT_TRUE(filled) << "picture in columns " << extent.left << " to " << extent.right << ", rows "
                      << extent.top << " to " << extent.bottom << "; expected columns " << rect.left
                      << " to " << rect.left + rect.width - 1;
  EXPECT_TRUE(WaitFor(
      [&] {
        capture = Capture(false);
        return ShowsScreen(Lines(capture), *textScreens[2], (newColumns - 80) / 2,
                           (newRows - 30) / 2);
      },
      20s))
      << "card 2 centred in " << newColumns << "x" << newRows << ":\n"
      << capture;
}

// A terminal smaller than the text screen shows its top left, and the rest
// once it grows.
TEST_F(TerminalShowTest, SmallTerminalShowsTheTopLeftAndTheRestWhenItGrows) {
  Start("");
  Tmux({"resize-window", "-t", "show", "-x", "30", "-y", "5"});
  ASSERT_TRUE(WaitFor(
      [&] {
        return Lines(Capture(false)).size() >= 2 &&
               Lines(Capture(false))[1] == "A Qbasic Demo brought to you b";
      },
      10s))
      << Capture(false);
  EXPECT_EQ(Lines(Capture(false))[0], "Nimbrel");
  Tmux({"resize-window", "-t", "show", "-x", "80", "-y", "30"});
  EXPECT_TRUE(
      WaitFor([&] { return ShowsScreen(Lines(Capture(false)), *textScreens.front(), 0, 0); }, 20s))
      << Capture(false);
}

// A signal that ends the program mid-effect gives the terminal back.
struct WayOut {
  const char* name;
  int signalNumber;
  friend void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }
};

class TerminalWayOutTest : public TerminalShowTest, public ::testing::WithParamInterface<WayOut> {};

TEST_P(TerminalWayOutTest, GivesTheTerminalBack) {
  const WayOut& way = GetParam();
  Start("");
  ASSERT_TRUE(WaitFor([&] { return ShowsTitle(); }, 10s)) << Capture(false);
  Tmux({"send-keys", "-t", "show", "Enter"});
  ASSERT_TRUE(WaitFor([&] { return Capture(false).find("\u2580") != std::string::npos; }, 10s))
      << "no effect";
  EXPECT_FALSE(PaneFlag("cursor_flag")) << "the cursor shows during the show";
  EXPECT_FALSE(PaneFlag("wrap_flag")) << "autowrap is on during the show";
  const pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, way.signalNumber);
  ExpectTerminalGivenBack(128 + way.signalNumber);
}

INSTANTIATE_TEST_SUITE_P(WaysOut, TerminalWayOutTest,
                         ::testing::Values(WayOut{"Sigterm", SIGTERM}, WayOut{"Sighup", SIGHUP},
                                           WayOut{"Sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// The job stopped by its shell (kill -TSTP to the job, as Ctrl+Z would in a
// terminal that is not raw) gives the terminal back before it stops; fg
// takes raw mode again and draws the screen that was there. SIGTERM to the
// stopped job, with the SIGCONT that the shell's kill adds, ends it at once
// in the background.
TEST_F(TerminalShowTest, StoppedJobGivesTheTerminalBackAndFgDrawsTheScreenAgain) {
  StartInShell("");
  ASSERT_TRUE(WaitFor([&] { return ShowsTitle(); }, 10s)) << Capture(false);
  const std::string title = Capture(true);
  ASSERT_TRUE(RawMode());
  const pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  const pid_t job = getpgid(pid);
  ASSERT_GT(job, 0);

  kill(-job, SIGTSTP);
  ASSERT_TRUE(Stopped(pid)) << "not stopped";
  EXPECT_TRUE(WaitFor([&] { return !RawMode(); }, 20s)) << "the terminal is still raw";
  EXPECT_TRUE(PaneFlag("cursor_flag")) << "the cursor is hidden while stopped";
  EXPECT_TRUE(PaneFlag("wrap_flag")) << "autowrap is off while stopped";

  TypeInShell("fg");
  EXPECT_TRUE(WaitFor([&] { return RawMode(); }, 20s)) << "no raw mode after fg";
  EXPECT_TRUE(WaitFor([&] { return Capture(true) == title; }, 20s))
      << "the title is not drawn again:\n"
      << Capture(false);
  EXPECT_FALSE(PaneFlag("cursor_flag")) << "the cursor shows after fg";
  EXPECT_FALSE(PaneFlag("wrap_flag")) << "autowrap is on after fg";

  kill(-job, SIGTSTP);
  ASSERT_TRUE(Stopped(pid)) << "not stopped again";
  kill(pid, SIGTERM);
  kill(-job, SIGCONT);
  ExpectTerminalGivenBack(128 + SIGTERM);
}

// Started in the background, the program leaves the terminal to the shell;
// brought to the foreground while it runs, which sends it no SIGCONT, it
// takes the terminal, draws the title and reads its keys.
TEST_F(TerminalShowTest, BackgroundJobTakesTheTerminalWhenBroughtToTheForeground) {
  StartInShell("", " &");
  pid_t pid = -1;
  ASSERT_TRUE(WaitFor([&] { return (pid = ProgramPid()) > 0; }, 20s)) << "not started";
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(RawMode()) << "raw mode in the background";
  EXPECT_FALSE(ShowsTitle()) << "drawn in the background";
  EXPECT_TRUE(PaneFlag("cursor_flag")) << "the cursor hidden in the background";

  TypeInShell("fg");
  EXPECT_TRUE(WaitFor([&] { return RawMode(); }, 20s)) << "no raw mode after fg";
  EXPECT_TRUE(WaitFor([&] { return ShowsTitle(); }, 20s)) << Capture(false);
  EXPECT_FALSE(PaneFlag("cursor_flag")) << "the cursor shows after fg";
  EXPECT_FALSE(PaneFlag("wrap_flag")) << "autowrap is on after fg";
  Tmux({"send-keys", "-t", "show", "Enter"});
  EXPECT_TRUE(WaitFor(
      [&] { return ShowsScreen(Lines(Capture(false)), *textScreens[1], textLeft, textTop); }, 20s))
      << "the Enter did not start the show:\n"
      << Capture(false);

  kill(pid, SIGTERM);
  ExpectTerminalGivenBack(128 + SIGTERM);
}

// A program whose process group has no parent in another group of its
// session (here the pane's own script's) is not stopped by SIGTSTP: the
// system discards the stop. It goes on with its terminal taken again.
TEST_F(TerminalShowTest, StopThatNeverComesLeavesTheTerminalRaw) {
  Start("");
  ASSERT_TRUE(WaitFor([&] { return ShowsTitle(); }, 30s)) << Capture(false);
  const std::string title = Capture(true);
  const pid_t pid = ProgramPid();
  ASSERT_GT(pid, 0);
  kill(pid, SIGTSTP);
  // Given a second: it is not to stop at all.
  ASSERT_FALSE(Stopped(pid, 1s)) << "stopped: its process group is not orphaned here";
  EXPECT_TRUE(RawMode()) << "the terminal was left in its own modes";
  EXPECT_TRUE(WaitFor([&] { return Capture(true) == title; }, 20s)) << Capture(false);
  EXPECT_FALSE(PaneFlag("cursor_flag")) << "the cursor shows";
  EXPECT_FALSE(PaneFlag("wrap_flag")) << "autowrap is on";
  kill(pid, SIGTERM);
  ExpectTerminalGivenBack(128 + SIGTERM);
}

// A display named that cannot be reached (an SSH login whose X forwarding is
// gone) is as none: the show runs in the terminal.
TEST_F(TerminalShowTest, DisplayThatCannotBeReachedIsAsNone) {
  // No X server listens on a display of that number.
  Start("", "DISPLAY=:65432");
  EXPECT_TRUE(WaitFor([&] { return ShowsTitle(); }, 10s)) << Capture(false);
  Tmux({"send-keys", "-t", "show", "Enter"});
  EXPECT_TRUE(WaitFor(
      [&] { return ShowsScreen(Lines(Capture(false)), *textScreens[1], textLeft, textTop); }, 20s))
      << Capture(false);
  EXPECT_EQ(testing::ReadFile(Scratch() / "stderr"), "");
}

// Without a display and without a terminal: one line and status 1, as ever;
// --terminal with no terminal, and a display that cannot be reached with no
// terminal, likewise.
TEST(TerminalChoice, NoDisplayAndNoTerminalIsOneLineAndStatusOne) {
  const std::vector<std::string> cases[] = {
      {"-u", "DISPLAY", NIMBREL_PROGRAM},
      {"-u", "DISPLAY", NIMBREL_PROGRAM, "--terminal"},
      {"DISPLAY=:65432", NIMBREL_PROGRAM},
  };
  for (const std::vector<std::string>& command : cases) {
    std::vector<std::string> arguments = {"-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    // With a display named, SDL starts libdbus, whose leaks LeakSanitizer
    // would report in the sanitizer build.
    arguments.insert(std::find(arguments.begin(), arguments.end(), NIMBREL_PROGRAM),
                     "LSAN_OPTIONS=suppressions=" NIMBREL_LSAN_SUPPRESSIONS
                     ":print_suppressions=0");
    const testing::ProgramRun run = testing::RunProgram("/usr/bin/env", arguments);
    EXPECT_EQ(run.exitStatus, 1) << command.front() << " " << command.back();
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_EQ(run.err.rfind("nimbrel: ", 0), 0u) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// Real terminal emulators, each under an X server of its own, running
// nimbrel in their own terminal.
class EmulatorTest : public testing::ScratchTest {
 protected:
  void SetUp() override {
    std::optional<testing::XServer> server =
        testing::StartXvfb("1920x1200x24", Scratch() / "xvfb.log");
    ASSERT_TRUE(server) << "Xvfb gave no display: " << testing::ReadFile(Scratch() / "xvfb.log");
    xvfb_ = std::move(server->process);
    display_ = server->display;
  }

  void TearDown() override {
    emulator_.reset();
    xvfb_.reset();
  }

  // The emulator `command`, which is to run the shell command that ShowScript
  // gives, with its stderr in emulator.log.
  void StartEmulator(const std::vector<std::string>& command,
                     std::map<std::string, std::string> environment = {}) {
    testing::Process::Options options;
    options.environment = std::move(environment);
    options.environment["DISPLAY"] = display_;
    options.environment["WAYLAND_DISPLAY"] = "";
    options.environment["SDL_VIDEODRIVER"] = "";
    options.environment["LSAN_OPTIONS"] =
        "suppressions=" NIMBREL_LSAN_SUPPRESSIONS ":print_suppressions=0";
    options.err = Scratch() / "emulator.log";
    emulator_ = std::make_unique<testing::Process>(command, options);
  }

  // nimbrel in the terminal as a shell command: its PID goes to pid, its
  // stderr to stderr and its status, once it has ended, to status.
  std::string ShowScript(const std::string& arguments) const {
    const std::string w = Scratch().string();
    const std::string program = "echo $$ >" + Quoted(w + "/pid") + "; exec " +
                                Quoted(NIMBREL_PROGRAM) + " --terminal " + arguments + " 2>" +
                                Quoted(w + "/stderr");
    return "sh -c " + Quoted(program) + "; echo $? >" + Quoted(w + "/status.tmp") + "; mv " +
           Quoted(w + "/status.tmp") + " " + Quoted(w + "/status");
  }

  std::optional<int> WaitForStatus(Clock::duration timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (!fs::exists(Scratch() / "status")) {
      if (Clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(20ms);
    }
    return std::stoi(testing::ReadFile(Scratch() / "status"));
  }

  // nimbrel's PID, once the shell has written it.
  pid_t ProgramPid(Clock::duration timeout) const {
    const auto deadline = Clock::now() + timeout;
    while (testing::ReadFile(Scratch() / "pid").empty()) {
      if (Clock::now() >= deadline) return -1;
      std::this_thread::sleep_for(20ms);
    }
    return std::stoi(testing::ReadFile(Scratch() / "pid"));
  }

  // The first window of that class, once there is one.
  std::string FindWindow(const std::string& windowClass, Clock::duration timeout) const {
    const auto deadline = Clock::now() + timeout;
    std::string window;
    while ((window = testing::Trimmed(
                X("timeout 5 xdotool search --class " + windowClass + " 2>/dev/null | head -n 1")))
               .empty() &&
           Clock::now() < deadline) {
      std::this_thread::sleep_for(20ms);
    }
    return window;
  }

  std::optional<testing::RgbImage> Screenshot(const std::string& window) const {
    return testing::ParsePpm(
        X("timeout 10 import -window " + window + " -depth 8 ppm:- 2>/dev/null"));
  }

  // The terminal's text area, widthPx x heightPx, in a screenshot of its
  // window, from its border on (as wide each side), as the palette entries
  // whose sixel colours its pixels are; nothing without a screenshot.
  std::optional<IndexedImage> TextArea(const std::string& window, int widthPx, int heightPx) const {
    const std::optional<testing::RgbImage> shot = Screenshot(window);
    if (!shot || shot->width < widthPx || shot->height < heightPx) return std::nullopt;
    const int borderX = (shot->width - widthPx) / 2, borderY = (shot->height - heightPx) / 2;
    std::vector<Rgb8> pixels;
    for (int y = 0; y < heightPx; ++y) {
      for (int x = 0; x < widthPx; ++x) {
        const std::uint8_t* p = shot->At(borderX + x, borderY + y);
        pixels.push_back({p[0], p[1], p[2]});
      }
    }
    return testing::AsSixelIndexed(pixels, widthPx, heightPx);
  }

  // Keys typed into the window that has the focus.
  void Keys(const std::string& keys) const {
    int status = -1;
    X("timeout 5 xdotool key " + keys, &status);
    ASSERT_EQ(status, 0) << "xdotool key " << keys;
  }

  // A shell command run on this test's X server.
  std::string X(const std::string& command, int* status = nullptr) const {
    return testing::Output("DISPLAY=" + display_ + " " + command, status);
  }

  std::unique_ptr<testing::Process> emulator_;  // dropped before the X server

 private:
  std::unique_ptr<testing::Process> xvfb_;
  std::string display_;
};

// kitty, which logs every end of synchronized output that never began: the
// whole show, at 16 times its pace, ends with nothing in its log.
TEST_F(EmulatorTest, KittyLogsNoWarningAtTheEndOfAShow) {
  StartEmulator({"kitty", "--config", "NONE", "sh", "-c",
                 ShowScript(std::string("--time ") + fixedTime + " --speed 16")},
                {{"LIBGL_ALWAYS_SOFTWARE", "1"}});
  ASSERT_FALSE(FindWindow("kitty", 30s).empty()) << testing::ReadFile(Scratch() / "emulator.log");
  // Enter, typed into kitty from the start, ends the title's and the
  // credits' waits; typed before either, it waits in the show's key queue.
  const auto deadline = Clock::now() + 120s;
  std::optional<int> status;
  while (!(status = WaitForStatus(1s)) && Clock::now() < deadline) Keys("Return");
  ASSERT_TRUE(status) << "the show did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_EQ(testing::ReadFile(Scratch() / "stderr"), "");
  EXPECT_TRUE(emulator_->WaitFor(20s)) << "kitty did not end with its program";
  const std::string log = testing::ReadFile(Scratch() / "emulator.log");
  EXPECT_EQ(log.find("Pending mode"), std::string::npos) << log;
  // Nor an error for any sequence the program sent (it draws no sixels, so
  // it is not asked for its largest one).
  EXPECT_EQ(log.find("PARSE ERROR"), std::string::npos) << log;
}

// Where what the program drew begins in what a sixel terminal read: after
// the start-up query and the one for the largest graphic; npos without them.
std::size_t DrawingStart(std::string_view stream) {
  const std::size_t query = stream.find(askedAtStart);
  if (query == std::string_view::npos) return query;
  const std::size_t after = query + askedAtStart.size();
  if (stream.substr(after).starts_with(askedOfSixels)) {
    return after + askedOfSixels.size();
  }
  return std::string_view::npos;
}

// xterm as a VT340, which draws sixels, with its default largest graphic
// of 1000 x 1000 pixels; it does not say so when asked. The effects are sixel
// pictures of their exact pixels at 4:3 and at the largest whole scale that
// fits both the terminal and that limit. The show is stopped mid grey fade-in
// (a stop between frames, after the last image written), and xterm's
// screenshot is what the program wrote, read back by the tests' small
// terminal from xterm's log of what it read.
struct XtermSize {
  const char* name;
  int columns, rows;
  int scale;  // of the picture expected
  friend void PrintTo(const XtermSize& size, std::ostream* out) { *out << size.name; }
};

class XtermSixelTest : public EmulatorTest, public ::testing::WithParamInterface<XtermSize> {};

TEST_P(XtermSixelTest, PictureIsItsExactPixelsWithinTheLargestGraphic) {
  const XtermSize& size = GetParam();
  constexpr int cellWidthPx = 6, cellHeightPx = 13;  // xterm's font
  const fs::path log = Scratch() / "stream";
  StartEmulator({"xterm", "-ti", "vt340", "-l", "-lf", log.string(), "-geometry",
                 std::to_string(size.columns) + "x" + std::to_string(size.rows) + "+0+0", "-e",
                 "sh", "-c", ShowScript(std::string("--time ") + fixedTime)});
  const auto deadline = Clock::now() + 30s;
  std::string stream;
  while ((stream = testing::ReadFile(log)).find("Quorvane") == std::string::npos) {
    ASSERT_LT(Clock::now(), deadline)
        << "no title: " << testing::ReadFile(Scratch() / "emulator.log");
    std::this_thread::sleep_for(20ms);
  }
  const std::string window = FindWindow("xterm", 10s);
  ASSERT_FALSE(window.empty());
  const pid_t pid = ProgramPid(20s);
  ASSERT_GT(pid, 0);
  Keys("Return");
  // Into the grey fade-in: the stream, read back as it comes, has drawn
  // grey pixels in sixels.
  const std::size_t drawn = DrawingStart(stream);
  ASSERT_NE(drawn, std::string::npos);
  ScreenDecoder progress(size.columns, size.rows, cellWidthPx, cellHeightPx);
  for (std::size_t read = drawn;;) {
    progress.Feed(std::string_view(stream).substr(read));
    read = stream.size();
    const ScreenDecoder::PixelArea area = progress.SixelArea();
    const std::vector<Rgb8> picture =
        progress.Pixels(area.leftPx, area.topPx, area.widthPx, area.heightPx);
    if (std::any_of(picture.begin(), picture.end(), [](Rgb8 c) { return c.red > 0; })) break;
    ASSERT_LT(Clock::now(), deadline + 30s) << "no grey sixel pictures";
    std::this_thread::sleep_for(100ms);
    stream = testing::ReadFile(log);
  }
  // Stopped where the last write ended with a whole image, as xterm's log
  // tells once xterm has written it (it writes what it read a little later).
  const auto stopDeadline = Clock::now() + 120s;
  for (;;) {
    ASSERT_LT(Clock::now(), stopDeadline) << "never stopped between frames";
    kill(pid, SIGSTOP);
    std::this_thread::sleep_for(300ms);
    stream = testing::ReadFile(log);
    // The last frame's image, followed at most by the erasure beside it and
    // the modes that a continue sets again.
    std::string_view end = stream;
    for (bool trimmed = true; trimmed;) {
      trimmed = false;
      for (const std::string_view modes : {"\x1b[?7l", "\x1b[?25l"}) {
        if (end.ends_with(modes)) end.remove_suffix(modes.size()), trimmed = true;
      }
      // The cells beside the picture erased after an image.
      if (end.ends_with("H\x1b[K")) {
        end = end.substr(0, end.rfind("\x1b[", end.size() - 5));
        trimmed = true;
      }
    }
    if (end.ends_with("\x1b\\")) break;
    kill(pid, SIGCONT);
    std::this_thread::sleep_for(30ms);
  }
  // What was written after the start-up query, read back.
  ScreenDecoder decoder(size.columns, size.rows, cellWidthPx, cellHeightPx);
  decoder.Feed(std::string_view(stream).substr(drawn));
  ASSERT_TRUE(decoder.Problems().empty()) << decoder.Problems().front();
  // The picture: 4:3, at the scale expected, within 1000 x 1000.
  const ScreenDecoder::PixelArea area = decoder.SixelArea();
  EXPECT_EQ(area.widthPx, 320 * size.scale);
  EXPECT_EQ(area.heightPx, 240 * size.scale);
  EXPECT_LE(area.widthPx, 1000);
  EXPECT_LE(area.heightPx, 1000);
  // The whole text area, picture and black cells, once xterm has drawn what
  // it read: the screenshot shows it pixel for pixel, from xterm's border on.
  const int widthPx = size.columns * cellWidthPx, heightPx = size.rows * cellHeightPx;
  const IndexedImage written =
      testing::AsSixelIndexed(decoder.Pixels(0, 0, widthPx, heightPx), widthPx, heightPx);
  IndexedImage shown;
  for (const auto drawnBy = Clock::now() + 20s; Clock::now() < drawnBy;) {
    if (std::optional<IndexedImage> text = TextArea(window, widthPx, heightPx)) {
      shown = std::move(*text);
      if (testing::SamePixels(shown, written)) break;
    }
    std::this_thread::sleep_for(50ms);
  }
  kill(pid, SIGCONT);
  kill(pid, SIGTERM);
  ASSERT_GT(shown.width, 0) << "no screenshot of xterm";
  EXPECT_SAME_PICTURE(shown, written, std::string("e2e-sixel-xterm-") + size.name);
  // Grey pixels of the fade-in in the picture's place.
  const std::vector<Rgb8> picture =
      decoder.Pixels(area.leftPx, area.topPx, area.widthPx, area.heightPx);
  EXPECT_TRUE(std::any_of(picture.begin(), picture.end(), [](Rgb8 c) { return c.red > 0; }));
  EXPECT_TRUE(emulator_->WaitFor(10s));
}

// The whole show in xterm at 160 x 50 cells of 6 x 13 pixels, at 16 times
// its pace: read back from what xterm read, each effect's last picture, the
// one the screen shows when the next card clears it, is the recorder's at 4:3
// (640 x 480, every terminal pixel its VGA pixel's colour).
TEST_F(EmulatorTest, XtermWholeShowEndsEachEffectOnItsExactPixelsAtFourByThree) {
  constexpr int columns = 160, rows = 50, cellWidthPx = 6, cellHeightPx = 13;
  const fs::path log = Scratch() / "stream";
  StartEmulator({"xterm", "-ti", "vt340", "-l", "-lf", log.string(), "-geometry",
                 std::to_string(columns) + "x" + std::to_string(rows) + "+0+0", "-e", "sh", "-c",
                 ShowScript(std::string("--time ") + fixedTime + " --speed 16")});
  ASSERT_FALSE(FindWindow("xterm", 30s).empty()) << testing::ReadFile(Scratch() / "emulator.log");
  // Enter once the title has been written, and once the credits' last line
  // has (again only if that one was lost).
  const std::string titleEnd(textScreens.front()->rows.back()),
      creditsEnd(textScreens.back()->rows.back());
  const auto deadline = Clock::now() + 120s;
  bool titlePassed = false;
  Clock::time_point nextCreditsEnter{};
  std::optional<int> status;
  while (!(status = WaitForStatus(100ms)) && Clock::now() < deadline) {
    const std::string written = testing::ReadFile(log);
    if (!titlePassed && written.find(titleEnd) != std::string::npos) {
      titlePassed = true;
      Keys("Return");
    }
    if (written.find(creditsEnd) != std::string::npos && Clock::now() >= nextCreditsEnter) {
      Keys("Return");
      nextCreditsEnter = Clock::now() + 5s;
    }
  }
  ASSERT_TRUE(status) << "the show did not end";
  EXPECT_EQ(*status, 0);
  EXPECT_TRUE(emulator_->WaitFor(20s));

  const std::map<std::string, IndexedImage> recorded = RecordedEffects(Scratch() / "recorded");
  ASSERT_EQ(recorded.size(), effectScenes.size()) << "nimbrel-record failed";
  const std::string stream = testing::ReadFile(log);
  const std::size_t drawn = DrawingStart(stream);
  ASSERT_NE(drawn, std::string::npos);
  // Frames are not marked here (xterm lacks synchronized output), but each
  // writes its strips from the top down: a frame has ended where an image
  // goes no lower than the one before, and where the screen is cleared
  // (for the text after a picture, and at the end).
  ScreenDecoder decoder(columns, rows, cellWidthPx, cellHeightPx);
  std::optional<std::vector<Rgb8>> lastPicture;
  ScreenDecoder::PixelArea area;
  std::size_t effect = 0;
  int lastImageRow = -1;
  const auto frameEnded = [&] {
    const ScreenDecoder::PixelArea drawn = decoder.SixelArea();
    if (drawn.widthPx == 0) return;
    std::vector<Rgb8> picture =
        decoder.Pixels(drawn.leftPx, drawn.topPx, drawn.widthPx, drawn.heightPx);
    if (std::any_of(picture.begin(), picture.end(), [](Rgb8 c) { return !(c == Rgb8{}); })) {
      lastPicture = std::move(picture);
      area = drawn;
    }
  };
  const auto effectEnded = [&] {
    ASSERT_LT(effect, effectScenes.size()) << "more pictures than effects";
    const std::string name(effectScenes[effect]->name);
    // 4:3 to within a terminal pixel, at a whole scale.
    EXPECT_EQ(area.widthPx, 640) << name;
    EXPECT_LE(std::abs(area.heightPx * 4 - area.widthPx * 3), 4) << name;
    SixelLayout layout;
    layout.scale = area.widthPx / 320;
    EXPECT_SAME_PICTURE(testing::AsSixelIndexed(*lastPicture, area.widthPx, area.heightPx),
                        testing::SixelPicture(recorded.at(name).pixels, layout),
                        "e2e-xterm-whole-show-" + name);
    ++effect;
    lastPicture.reset();
  };
  const std::string clear = "\x1b[2J", imageStart = "\x1bP";
  for (std::size_t at = drawn; at < stream.size();) {
    const std::size_t nextClear = stream.find(clear, at + 1);
    const std::size_t nextImage = stream.find(imageStart, at + 1);
    const std::size_t next = std::min({nextClear, nextImage, stream.size()});
    decoder.Feed(std::string_view(stream).substr(at, next - at));
    at = next;
    if (next == stream.size()) break;
    if (next == nextClear) {
      frameEnded();
      if (lastPicture) effectEnded();
      lastImageRow = -1;
    } else if (decoder.CursorRow() <= lastImageRow) {
      frameEnded();
    }
    if (next == nextImage) lastImageRow = decoder.CursorRow();
  }
  EXPECT_EQ(effect, effectScenes.size());
  EXPECT_TRUE(decoder.Problems().empty()) << decoder.Problems().front();
}

// mlterm, which keeps sixel pictures in its cells, at 120 x 50 cells of
// 10 x 19 pixels: stopped again and again in the grey fade-in, nothing of
// the picture's greys shows in its window outside the picture. (Now and then
// mlterm draws a strip a few cells right of the cursor; what that leaves
// beyond the picture is erased in the same frame.) Text outside it is let be:
// now and then, beside a load, mlterm prints the text of the cursor move
// that follows an image ("[43;109H", its ESC lost), though each goes in one
// whole write, ESC first (mlterm's own log of what it read, --logseq, has
// every one whole in the runs looked at). Nor is mlterm's end awaited: now
// and then it stays asleep in select() with its program and shell gone and
// no signal pending.
TEST_F(EmulatorTest, MltermShowsNothingBesideTheFadeIn) {
  StartEmulator({"mlterm", "--geometry=120x50+0+0", "--sbmod=none", "-e", "sh", "-c",
                 ShowScript(std::string("--time ") + fixedTime)});
  const std::string window = FindWindow("mlterm", 30s);
  ASSERT_FALSE(window.empty()) << testing::ReadFile(Scratch() / "emulator.log");
  const pid_t pid = ProgramPid(20s);
  ASSERT_GT(pid, 0);
  // The terminal's size as nimbrel reads it, and the picture laid out in it
  // as in a terminal that draws sixels and gives no largest image.
  winsize size{};
  const int terminal = open(("/proc/" + std::to_string(pid) + "/fd/1").c_str(), O_RDONLY);
  ASSERT_GE(terminal, 0);
  ASSERT_EQ(ioctl(terminal, TIOCGWINSZ, &size), 0);
  close(terminal);
  TerminalAnswers answers;
  answers.answered = answers.sixel = true;
  const std::optional<SixelLayout> layout = SixelLayoutFor(
      DrawnSize(size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel), answers, std::nullopt);
  ASSERT_TRUE(layout) << size.ws_col << "x" << size.ws_row << " " << size.ws_xpixel << "x"
                      << size.ws_ypixel;
  const int widthPx = size.ws_col * layout->cellWidthPx,
            heightPx = size.ws_row * layout->cellHeightPx;
  const int leftPx = layout->column * layout->cellWidthPx,
            topPx = layout->row * layout->cellHeightPx;
  const auto inPicture = [&](int x, int y) {
    return x >= leftPx && x < leftPx + layout->widthPx() && y >= topPx &&
           y < topPx + layout->heightPx();
  };
  const auto textArea = [&](IndexedImage& area) {
    std::optional<IndexedImage> text = TextArea(window, widthPx, heightPx);
    if (text) area = std::move(*text);
    return text.has_value();
  };
  // The fade-in's speckle, not a card's text (whose font's edges are greys
  // too): more pixels of the fade-in's greys than any line of text has.
  const auto grey = [&](const IndexedImage& area) {
    int count = 0;
    for (int y = topPx; y < topPx + layout->heightPx(); ++y) {
      for (int x = leftPx; x < leftPx + layout->widthPx(); ++x) {
        const std::uint8_t entry = area.pixels[static_cast<std::size_t>(y * area.width + x)];
        count += entry >= 17 && entry <= 26;
      }
    }
    return count > 20000;
  };
  // Enter until the fade-in's grey shows (Enters to spare wait for the
  // credits).
  IndexedImage shown;
  const auto deadline = Clock::now() + 60s;
  while (!(textArea(shown) && grey(shown))) {
    ASSERT_LT(Clock::now(), deadline) << "no grey fade-in";
    Keys("Return");
    std::this_thread::sleep_for(200ms);
  }
  // Stopped, once mlterm has drawn all it read (two screenshots alike),
  // until the fade-in has gone.
  int stops = 0;
  for (;;) {
    ASSERT_LT(Clock::now(), deadline + 60s) << "the fade-in did not end";
    kill(pid, SIGSTOP);
    IndexedImage before;
    ASSERT_TRUE(textArea(before));
    for (const auto drawnBy = Clock::now() + 20s; Clock::now() < drawnBy;) {
      ASSERT_TRUE(textArea(shown));
      if (testing::SamePixels(shown, before)) break;
      before = shown;
    }
    kill(pid, SIGCONT);
    if (!grey(shown)) break;
    ++stops;
    // The picture's greys, entries 17 to 31, outside it; and the same black.
    IndexedImage greysOutside = shown, outsideBlack = shown;
    for (int y = 0; y < heightPx; ++y) {
      for (int x = 0; x < widthPx; ++x) {
        if (inPicture(x, y)) continue;
        const auto at = static_cast<std::size_t>(y * widthPx + x);
        if (shown.pixels[at] < 17 || shown.pixels[at] > 31) greysOutside.pixels[at] = 0;
        outsideBlack.pixels[at] = 0;
      }
    }
    EXPECT_SAME_PICTURE(greysOutside, outsideBlack, "e2e-mlterm-fade-in-" + std::to_string(stops));
    if (!testing::SamePixels(greysOutside, outsideBlack)) break;
    std::this_thread::sleep_for(300ms);
  }
  EXPECT_GT(stops, 0) << "no stop in the fade-in";
  kill(pid, SIGTERM);
  EXPECT_TRUE(WaitForStatus(60s).has_value())
      << "nimbrel did not end on SIGTERM: " << testing::ReadFile(Scratch() / "stderr");
}

INSTANTIATE_TEST_SUITE_P(Sizes, XtermSixelTest,
                         ::testing::Values(XtermSize{"160x50", 160, 50, 2},
                                           // 1280 x 960 would fit, but is larger than 1000 x 1000.
                                           XtermSize{"300x80", 300, 80, 3}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel
