// nimbrel on a pseudo-terminal of the test's own, at the terminal's edges:
// stopped and continued again and again by a job-control shell, a terminal
// that stops reading, one that hangs up, one left non-blocking, one of a size
// no screen has, and a terminal that is not the program's own.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "show/texts.h"
#include "tests/e2e/pty.h"
#include "tests/e2e/support/process.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::PtyProgram;
using testing::Quoted;
using testing::RawMode;
using testing::SameModes;

// Long enough for the sanitizer builds on a loaded machine.
constexpr auto startTimeout = 30s, showTimeout = 120s;
const std::vector<std::string> noDisplay = {"-u", "DISPLAY",        "-u", "WAYLAND_DISPLAY",
                                            "-u", "SDL_VIDEODRIVER"};

std::vector<std::string> Nimbrel(const std::vector<std::string>& arguments) {
  std::vector<std::string> command = noDisplay;
  command.push_back(NIMBREL_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return command;
}

bool ShowsRow(const testing::ScreenDecoder& screen, std::string_view row) {
  for (int i = 0; i < screen.Screen().rows; ++i) {
    if (screen.RowText(i).find(row) != std::string::npos) return true;
  }
  return false;
}

bool ShowsTitle(PtyProgram& program) {
  return program.Shows(
      [](const auto& screen, const auto&) { return ShowsRow(screen, titleScreenRows[1]); });
}

bool ShowsCredits(PtyProgram& program) {
  return program.Shows(
      [](const auto& screen, const auto&) { return ShowsRow(screen, creditsScreenRows[0]); });
}

bool ShowsHalfBlocks(PtyProgram& program) {
  return program.Output().find("\u2580") != std::string::npos;
}

// Enter, again every second, until `ended` says so: the credits' wait
// takes the one that comes once it waits.
bool EnterUntil(PtyProgram& program, const std::function<bool()>& ended) {
  const auto deadline = Clock::now() + showTimeout;
  while (Clock::now() < deadline) {
    program.Type("\r");
    if (PtyProgram::WaitFor(ended, 1s)) return true;
  }
  return false;
}

// Enter until the program on the terminal ends; its wait status.
std::optional<int> EnterUntilTheEnd(PtyProgram& program) {
  std::optional<int> status;
  EnterUntil(program, [&] { return (status = program.WaitForEnd(0s)).has_value(); });
  return status;
}

int ExitStatusOf(int waitStatus) {
  return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// A process among the descendants of `root` with this name.
pid_t Descendant(pid_t root, const std::string& name) {
  std::vector<pid_t> processes = {root};
  for (std::size_t i = 0; i < processes.size(); ++i) {
    const std::string process = "/proc/" + std::to_string(processes[i]);
    if (i > 0 && testing::ReadFile(process + "/comm") == name + "\n") return processes[i];
    std::istringstream children(
        testing::ReadFile(process + "/task/" + std::to_string(processes[i]) + "/children"));
    for (pid_t child = 0; children >> child;) processes.push_back(child);
  }
  return -1;
}

// A thread of the process other than its first that does not hold SIGTSTP
// off, or -1.
pid_t ThreadTakingStops(pid_t pid) {
  const fs::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
    const pid_t thread = std::stoi(task.path().filename().string());
    if (thread == pid) continue;
    std::istringstream status(testing::ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      if (!line.starts_with("SigBlk:")) continue;
      const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
      if ((blocked & (1ULL << (SIGTSTP - 1))) == 0) return thread;
    }
  }
  return -1;
}

class TtyTest : public testing::ScratchTest {
 protected:
  // With a display, SDL starts libdbus, whose leaks LeakSanitizer would
  // report in the sanitizer build.
  void SetUp() override {
    setenv("LSAN_OPTIONS", "suppressions=" NIMBREL_LSAN_SUPPRESSIONS ":print_suppressions=0", 1);
  }

  std::string Err() const { return testing::ReadFile(Scratch() / "stderr"); }
};

// Under an interactive shell's job control, 30 times: the job stopped (as
// Ctrl+Z would, sent to its process group, or by SIGSTOP) and brought back
// with fg, each time the moment the program has taken raw mode again; then
// the show to its end. The modes the program found are the modes it leaves,
// every time; the race between the stop's handler and the continue's that
// once kept raw modes as the ones to restore would show here.
struct JobControlCase {
  const char* name;
  bool window;  // the window program, started from the terminal
  friend void PrintTo(const JobControlCase& c, std::ostream* out) { *out << c.name; }
};

class JobControlTest : public TtyTest, public ::testing::WithParamInterface<JobControlCase> {};

TEST_P(JobControlTest, ThirtyStopsAndContinuesLeaveTheModesAsTheyWere) {
  std::optional<testing::XServer> server;
  std::vector<std::string> display = noDisplay;
  if (GetParam().window) {
    server = testing::StartXvfb("800x600x24", Scratch() / "xvfb.log");
    ASSERT_TRUE(server) << "no X server";
    display = {"-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "DISPLAY=" + server->display};
  }
  constexpr int runs = 3, cycles = 30;
  for (int run = 0; run < runs; ++run) {
    SCOPED_TRACE("run " + std::to_string(run + 1));
    const fs::path w = Scratch() / std::to_string(run);
    fs::create_directory(w);
    std::vector<std::string> shell = {"HISTFILE=", "PS1=$ ",      "/bin/bash",
                                      "--norc",    "--noprofile", "-i"};
    PtyProgram terminal({.command = shell, .err = w / "shell-stderr"});
    // A subshell, so that the shell stops and continues the lines with it.
    std::string env = "env";
    for (const std::string& word : display) env += " " + Quoted(word);
    terminal.Type("( stty -g >" + Quoted((w / "before").string()) + "; " + env + " " +
                  Quoted(NIMBREL_PROGRAM) + " --speed 16 2>" + Quoted((w / "stderr").string()) +
                  "; echo $? >" + Quoted((w / "status.tmp").string()) + "; stty -g >" +
                  Quoted((w / "after").string()) + "; mv " + Quoted((w / "status.tmp").string()) +
                  " " + Quoted((w / "status").string()) + " )\r");
    pid_t pid = -1;
    ASSERT_TRUE(PtyProgram::WaitFor(
        [&] {
          pid = Descendant(terminal.Pid(), "nimbrel");
          return pid > 0 && RawMode(terminal.Modes());
        },
        startTimeout))
        << "not started in raw mode";
    const pid_t job = getpgid(pid);
    for (int cycle = 0; cycle < cycles; ++cycle) {
      SCOPED_TRACE("stop " + std::to_string(cycle + 1));
      // Every other stop is taken by a thread that is not the one the
      // continue goes to, as a process's signal may be: the terminal host's
      // frame writer (the window program's only other thread, the show's,
      // takes no signals).
      if (cycle % 2 == 1 && !GetParam().window) {
        // One that has ended since it was found is not sent it: another is.
        ASSERT_TRUE(PtyProgram::WaitFor(
            [&] {
              const pid_t thread = ThreadTakingStops(pid);
              return thread > 0 && syscall(SYS_tgkill, pid, thread, SIGTSTP) == 0;
            },
            startTimeout))
            << "no other thread takes SIGTSTP";
        ASSERT_TRUE(PtyProgram::WaitFor([&] { return testing::IsStopped(pid); }, startTimeout))
            << "not stopped\n"
            << testing::ThreadStates(pid);
      }
      // Every third is SIGSTOP, which no handler sees: the shell puts its
      // own modes back, and raw mode is taken again after fg all the same.
      kill(-job, cycle % 3 == 2 ? SIGSTOP : SIGTSTP);
      ASSERT_TRUE(PtyProgram::WaitFor([&] { return testing::IsStopped(pid); }, startTimeout))
          << "not stopped\n"
          << testing::ThreadStates(pid);
      ASSERT_TRUE(PtyProgram::WaitFor([&] { return terminal.ForegroundGroup() == terminal.Pid(); },
                                      startTimeout))
          << "the shell did not take the terminal back";
      terminal.Type("fg\r");
      ASSERT_TRUE(PtyProgram::WaitFor(
          [&] { return !testing::IsStopped(pid) && RawMode(terminal.Modes()); }, startTimeout))
          << "no raw mode after fg";
    }
    ASSERT_TRUE(EnterUntil(terminal, [&] { return fs::exists(w / "status"); }))
        << "the show did not end";
    EXPECT_EQ(testing::ReadFile(w / "status"), "0\n") << testing::ReadFile(w / "stderr");
    EXPECT_EQ(testing::ReadFile(w / "after"), testing::ReadFile(w / "before"));
    EXPECT_EQ(testing::ReadFile(w / "stderr"), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, JobControlTest,
                         ::testing::Values(JobControlCase{"Terminal", false},
                                           JobControlCase{"Window", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminal that stops reading mid-effect (a stalled link, a frozen
// terminal window): each of the signals that end the program ends it within
// 2 s, by that signal, the modes put back.
struct StallCase {
  const char* name;
  int signalNumber;
  friend void PrintTo(const StallCase& c, std::ostream* out) { *out << c.name; }
};

class StalledTerminalTest : public TtyTest, public ::testing::WithParamInterface<StallCase> {};

TEST_P(StalledTerminalTest, SignalEndsTheProgramWithinTwoSeconds) {
  PtyProgram program({.command = Nimbrel({}), .err = Scratch() / "stderr"});
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program); }, startTimeout));
  program.Type("\r");
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsHalfBlocks(program); }, startTimeout));
  program.Stall();
  kill(program.Pid(), GetParam().signalNumber);
  const auto sent = Clock::now();
  const std::optional<int> status = program.WaitForEnd(2s);
  ASSERT_TRUE(status) << "still running 2 s after the signal";
  EXPECT_LE(Clock::now() - sent, 2s);
  EXPECT_EQ(ExitStatusOf(*status), 128 + GetParam().signalNumber);
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  EXPECT_EQ(Err(), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, StalledTerminalTest,
                         ::testing::Values(StallCase{"Sigterm", SIGTERM},
                                           StallCase{"Sighup", SIGHUP},
                                           StallCase{"Sigint", SIGINT}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every signal whose default action ends the program: sent mid-effect to
// the terminal host (the cursor hidden, autowrap off, raw mode), or to the
// window program started from the terminal once it has the terminal's keys
// and has hidden its cursor. The terminal is given back (its modes as they
// were, the cursor shown, autowrap on) and the program ends by that signal,
// as it would have; the crash's signals among them.
struct EndingSignalCase {
  std::string name;
  int signalNumber;
  bool window = false;
  friend void PrintTo(const EndingSignalCase& c, std::ostream* out) { *out << c.name; }
};

class EndingSignalTest : public TtyTest, public ::testing::WithParamInterface<EndingSignalCase> {};

TEST_P(EndingSignalTest, GivesTheTerminalBackAndEndsByIt) {
  const EndingSignalCase& c = GetParam();
  std::optional<testing::XServer> server;
  std::vector<std::string> command = Nimbrel({});
  if (c.window) {
    server = testing::StartXvfb("800x600x24", Scratch() / "xvfb.log");
    ASSERT_TRUE(server) << "no X server";
    command = {
        "-u",           "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER", "DISPLAY=" + server->display,
        NIMBREL_PROGRAM};
  }
  PtyProgram program({.command = command, .err = Scratch() / "stderr"});
  // No core file of the signals that leave one.
  const rlimit noCore{0, 0};
  ASSERT_EQ(prlimit(program.Pid(), RLIMIT_CORE, &noCore, nullptr), 0);
  // The window's title is a graphics mode's: the terminal's cursor is hidden
  // at once. The terminal host hides it and turns autowrap off for an effect.
  if (!c.window) {
    ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program) && RawMode(program.Modes()); },
                                    startTimeout))
        << "no title in raw mode";
    program.Type("\r");
  }
  ASSERT_TRUE(PtyProgram::WaitFor(
      [&] {
        return RawMode(program.Modes()) && program.Shows([&](const auto& screen, const auto&) {
          return !screen.CursorShown() && (c.window || !screen.Autowrap());
        });
      },
      startTimeout))
      << "not in raw mode with the cursor hidden";
  kill(program.Pid(), c.signalNumber);
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "still running after the signal";
  EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == c.signalNumber)
      << "status " << ExitStatusOf(*status);
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  EXPECT_TRUE(PtyProgram::WaitFor(
      [&] {
        return program.Shows([](const auto& screen, const auto&) {
          return screen.CursorShown() && screen.Autowrap();
        });
      },
      startTimeout))
      << "the cursor hidden or autowrap off";
  EXPECT_EQ(Err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Signals, EndingSignalTest,
    ::testing::Values(EndingSignalCase{"Sigterm", SIGTERM}, EndingSignalCase{"Sighup", SIGHUP},
                      EndingSignalCase{"Sigint", SIGINT}, EndingSignalCase{"Sigquit", SIGQUIT},
                      EndingSignalCase{"Sigabrt", SIGABRT}, EndingSignalCase{"Sigusr1", SIGUSR1},
                      EndingSignalCase{"Sigusr2", SIGUSR2}, EndingSignalCase{"Sigalrm", SIGALRM},
                      EndingSignalCase{"Sigxcpu", SIGXCPU}, EndingSignalCase{"Sigxfsz", SIGXFSZ},
                      EndingSignalCase{"Sigvtalrm", SIGVTALRM},
                      EndingSignalCase{"Sigprof", SIGPROF}, EndingSignalCase{"Sigpwr", SIGPWR},
                      EndingSignalCase{"Sigsys", SIGSYS}, EndingSignalCase{"Sigtrap", SIGTRAP},
                      EndingSignalCase{"Sigstkflt", SIGSTKFLT}, EndingSignalCase{"Sigio", SIGIO},
                      EndingSignalCase{"Sigsegv", SIGSEGV}, EndingSignalCase{"Sigbus", SIGBUS},
                      EndingSignalCase{"Sigfpe", SIGFPE}, EndingSignalCase{"Sigill", SIGILL},
                      EndingSignalCase{"SigrtminPlus2", SIGRTMIN + 2},
                      EndingSignalCase{"WindowSigusr1", SIGUSR1, true},
                      EndingSignalCase{"WindowSigxcpu", SIGXCPU, true},
                      EndingSignalCase{"WindowSigsegv", SIGSEGV, true}),
    [](const auto& info) { return info.param.name; });

// A stopped program cannot run a handler: SIGTERM sent to it (kill -TERM
// PID) waits, the program still stopped, until it is continued (bg, fg, or
// SIGCONT, which the shell's kill %1 sends too), and then ends it by
// SIGTERM, the terminal's modes as they were. (SIGSTOP here: the program is
// alone in its session, where the system discards a SIGTSTP's stop.)
TEST_F(TtyTest, SigtermToAStoppedProgramEndsItWhenItIsContinued) {
  PtyProgram program({.command = Nimbrel({}), .err = Scratch() / "stderr"});
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program) && RawMode(program.Modes()); },
                                  startTimeout));
  kill(program.Pid(), SIGSTOP);
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return testing::IsStopped(program.Pid()); }, startTimeout))
      << "not stopped";
  kill(program.Pid(), SIGTERM);
  // The signal is pending: in the process's set, or a thread's.
  const auto pending = [&] {
    const fs::path tasks = "/proc/" + std::to_string(program.Pid()) + "/task";
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator(tasks, error)) {
      std::istringstream status(testing::ReadFile(task.path() / "status"));
      for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("ShdPnd:") && !line.starts_with("SigPnd:")) continue;
        if ((std::stoull(line.substr(7), nullptr, 16) & (1ULL << (SIGTERM - 1))) != 0) return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(PtyProgram::WaitFor(pending, startTimeout)) << "SIGTERM not pending";
  EXPECT_TRUE(testing::IsStopped(program.Pid()));
  EXPECT_FALSE(program.WaitForEnd(0s)) << "ended while stopped";
  kill(program.Pid(), SIGCONT);
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "still running after the continue";
  EXPECT_EQ(ExitStatusOf(*status), 128 + SIGTERM);
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  EXPECT_EQ(Err(), "");
}

// An X server that takes the connection and never answers (a stopped one, a
// stuck forwarding): the program waiting for it is ended by Ctrl+C in its
// terminal, which is not yet in raw mode, as any program would be.
TEST_F(TtyTest, CtrlCEndsTheWaitForADisplayThatNeverAnswers) {
  // A listening socket at an X display's port: the system takes the
  // connection, and nothing ever answers on it.
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(listener, 0);
  int displayNumber = -1;
  for (int number = 40; number < 100 && displayNumber < 0; ++number) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(6000 + number));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      displayNumber = number;
    }
  }
  ASSERT_GE(displayNumber, 0) << "no free port for a display";
  ASSERT_EQ(listen(listener, 4), 0);
  PtyProgram program(
      {.command = {"-u", "WAYLAND_DISPLAY", "-u", "SDL_VIDEODRIVER",
                   "DISPLAY=127.0.0.1:" + std::to_string(displayNumber), NIMBREL_PROGRAM},
       .err = Scratch() / "stderr"});
  pollfd connecting{listener, POLLIN, 0};
  ASSERT_EQ(poll(&connecting, 1, 30'000), 1) << "the program did not connect";
  const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  EXPECT_GE(connection, 0);
  program.Type("\x03");
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "Ctrl+C did not end the program";
  EXPECT_EQ(ExitStatusOf(*status), 128 + SIGINT);
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  close(connection);
  close(listener);
}

// Memory too short for the program (ulimit -v): for a thread at the start,
// or for the frames of a terminal that grows mid-effect. One line, status 1
// and the terminal as it was, where an uncaught exception would abort.
struct MemoryLimitCase {
  const char* name;
  std::string limits;  // the shell's ulimit commands before the program starts
  bool growMidEffect;  // the address space limited to what it uses, then the terminal grown
  friend void PrintTo(const MemoryLimitCase& c, std::ostream* out) { *out << c.name; }
};

class MemoryLimitTest : public TtyTest, public ::testing::WithParamInterface<MemoryLimitCase> {};

// The address space a process uses, in bytes.
std::uint64_t AddressSpaceBytes(pid_t pid) {
  std::istringstream status(testing::ReadFile("/proc/" + std::to_string(pid) + "/status"));
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmSize:")) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

TEST_P(MemoryLimitTest, IsOneLineAndStatusOne) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer's runtime reserves far more address space than the limits leave";
#endif
  const MemoryLimitCase& c = GetParam();
  std::vector<std::string> command = noDisplay;
  command.insert(command.end(), {"/bin/bash", "-c", c.limits + " && exec \"$0\"", NIMBREL_PROGRAM});
  PtyProgram program({.command = command, .err = Scratch() / "stderr"});
  const rlimit noCore{0, 0};
  ASSERT_EQ(prlimit(program.Pid(), RLIMIT_CORE, &noCore, nullptr), 0);
  if (c.growMidEffect) {
    ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program); }, startTimeout));
    program.Type("\r");
    ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsHalfBlocks(program); }, startTimeout));
    const std::uint64_t used = AddressSpaceBytes(program.Pid());
    ASSERT_GT(used, 0u);
    const rlimit limit{used + (1 << 20), used + (1 << 20)};
    ASSERT_EQ(prlimit(program.Pid(), RLIMIT_AS, &limit, nullptr), 0);
    program.Resize({250, 500, 0, 0});
  }
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(ExitStatusOf(*status), 1);
  const std::string err = Err();
  EXPECT_TRUE(err.starts_with("nimbrel: cannot go on: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
}

INSTANTIATE_TEST_SUITE_P(Limits, MemoryLimitTest,
                         ::testing::Values(
                             // Each thread's stack is as large as the main one may grow: 1 GB,
                             // more than the address space left.
                             MemoryLimitCase{"NoRoomForAThread",
                                             "ulimit -s 1000000 && ulimit -v 900000", false},
                             MemoryLimitCase{"NoRoomForLargerFrames", "true", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Enter at the credits of a terminal that has stopped reading: the program
// ends, with the modes put back, instead of waiting for the terminal to take
// its last frame.
TEST_F(TtyTest, EnterAtTheCreditsOfAStalledTerminalEndsTheProgram) {
  PtyProgram program({.command = Nimbrel({"--speed", "16"}), .err = Scratch() / "stderr"});
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program); }, startTimeout));
  program.Type("\r");
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsCredits(program); }, showTimeout));
  program.Stall();
  program.Type("\r");
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(ExitStatusOf(*status), 0);
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  EXPECT_EQ(Err(), "");
}

// The terminal hangs up mid-effect (its window closed, the link gone). With
// SIGHUP the program ends by it, whether the signal comes with the hang-up
// (to the session's leader) or a moment after it (from a shell to its jobs),
// and says nothing; with SIGHUP ignored (nohup), or with none coming, it ends
// with one line and status 1, instead of waiting for ever for an Enter.
struct HangUpCase {
  const char* name;
  bool ignored;
  bool belowLeader;  // the hang-up itself sends the program no SIGHUP
  bool sighupLater;  // the test sends one a moment after the hang-up
  int status;
  std::string err;
  friend void PrintTo(const HangUpCase& c, std::ostream* out) { *out << c.name; }
};

class HangUpTest : public TtyTest, public ::testing::WithParamInterface<HangUpCase> {};

TEST_P(HangUpTest, EndsTheProgram) {
  const HangUpCase& c = GetParam();
  PtyProgram program({.command = Nimbrel({}),
                      .err = Scratch() / "stderr",
                      .ignoreHangUp = c.ignored,
                      .belowLeader = c.belowLeader});
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program); }, startTimeout));
  program.Type("\r");
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsHalfBlocks(program); }, startTimeout));
  const pid_t pid = Descendant(program.Pid(), "nimbrel");
  program.HangUp();
  if (c.sighupLater) {
    // Long enough for the program to have seen the hang-up: the signal
    // comes after it, never with it.
    std::this_thread::sleep_for(100ms);
    ASSERT_GT(pid, 0);
    kill(pid, SIGHUP);
  }
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "still running after the hang-up";
  EXPECT_EQ(ExitStatusOf(*status), c.status);
  EXPECT_EQ(Err(), c.err);
}

const std::string hungUp = "nimbrel: the terminal hung up\n";
INSTANTIATE_TEST_SUITE_P(
    Dispositions, HangUpTest,
    ::testing::Values(HangUpCase{"Sighup", false, false, false, 128 + SIGHUP, ""},
                      HangUpCase{"SighupIgnored", true, false, false, 1, hungUp},
                      HangUpCase{"SighupAMomentLater", false, true, true, 128 + SIGHUP, ""},
                      HangUpCase{"NoSighup", false, true, false, 1, hungUp}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal whose file was left non-blocking: a full terminal is waited
// for, and the whole show is drawn, each frame begun ended.
TEST_F(TtyTest, NonBlockingTerminalShowsTheWholeShow) {
  PtyProgram program(
      {.command = Nimbrel({"--speed", "16"}), .err = Scratch() / "stderr", .nonBlocking = true});
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsTitle(program); }, startTimeout));
  program.Type("\r");
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsCredits(program); }, showTimeout))
      << "the credits were not drawn";
  const std::optional<int> status = EnterUntilTheEnd(program);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(ExitStatusOf(*status), 0);
  // All it wrote read, each frame begun is ended.
  int begun = 0, ended = 0;
  EXPECT_TRUE(PtyProgram::WaitFor(
      [&] {
        return program.Shows([&](const auto& screen, const auto&) {
          begun = screen.FramesBegun();
          ended = screen.FramesEnded();
          return ended >= begun;  // the way out ends one more, to be sure
        });
      },
      startTimeout))
      << begun << " frames begun, " << ended << " ended";
  EXPECT_GT(begun, 50) << "frames drawn";
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  EXPECT_EQ(Err(), "");
}

// The recorder's progress on a terminal: one line on stderr, each update
// written over the one before from the line's start with the rest of the
// old one erased, ended by a newline once the film is whole. Here stderr
// alone is the terminal, as in `nimbrel-record ... >report`.
TEST_F(TtyTest, RecordersProgressIsOneLineRewrittenOnTheTerminal) {
  const fs::path film = Scratch() / "show.mkv";
  PtyProgram program({.command = {"sh", "-c",
                                  "exec \"$0\" --time 12:00:00.00 --fps 10 --film \"$1\" 2>&1 "
                                  ">/dev/null",
                                  NIMBREL_RECORD_PROGRAM, film.string()}});
  const std::optional<int> status = program.WaitForEnd(showTimeout);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(ExitStatusOf(*status), 0) << program.Output();
  EXPECT_TRUE(fs::exists(film));
  std::string output;
  ASSERT_TRUE(PtyProgram::WaitFor(
      [&] {
        output = program.Output();
        return output.ends_with("\n");
      },
      startTimeout))
      << Quoted(output);
  // Updates, the last at the whole show; a newline (the terminal's CR LF)
  // only at the end.
  std::vector<std::string> updates;
  for (std::size_t at = output.find('\r'); at != std::string::npos;) {
    const std::size_t end = output.find("\x1b[K", at);
    ASSERT_NE(end, std::string::npos) << Quoted(output.substr(at));
    updates.push_back(output.substr(at + 1, end - at - 1));
    at = output.find('\r', end);
    if (at != std::string::npos && output.compare(at, 2, "\r\n") == 0) {
      EXPECT_EQ(at + 2, output.size()) << "a newline before the end: " << Quoted(output);
      break;
    }
  }
  EXPECT_TRUE(output.starts_with("\r")) << Quoted(output);
  ASSERT_GE(updates.size(), 2u) << Quoted(output);
  int lastPercent = 0;
  for (const std::string& text : updates) {
    // "P% of the show, F frames, S s so far", then ", about R s to go" once
    // under way; %n gives where each reading ended.
    int percent = -1, frames = 0, seconds = 0, rest = 0, read = 0, readRest = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "%d%% of the show, %d frames, %d s so far%n", &percent,
                          &frames, &seconds, &read),
              3)
        << Quoted(text);
    const std::string after = text.substr(static_cast<std::size_t>(read));
    if (!after.empty()) {
      EXPECT_EQ(std::sscanf(after.c_str(), ", about %d s to go%n", &rest, &readRest), 1)
          << Quoted(text);
      EXPECT_EQ(static_cast<std::size_t>(readRest), after.size()) << Quoted(text);
    }
    EXPECT_GE(percent, lastPercent) << Quoted(text);
    lastPercent = percent;
  }
  EXPECT_EQ(lastPercent, 100);
  EXPECT_TRUE(output.ends_with("\x1b[K\r\n")) << Quoted(output);
}

// Sizes no screen has, at the start or by a resize mid-effect (an SSH
// window-change request): the program draws on, in the terminal's top left.
struct SizeCase {
  const char* name;
  winsize start;
  std::optional<winsize> resized;
  friend void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }
};

class HugeTerminalTest : public TtyTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(HugeTerminalTest, DrawsOn) {
  const SizeCase& c = GetParam();
  PtyProgram program({.command = Nimbrel({}), .err = Scratch() / "stderr", .size = c.start});
  ASSERT_TRUE(PtyProgram::WaitFor(
      [&] { return program.Output().find("Quorvane") != std::string::npos; }, startTimeout))
      << "no title";
  program.Type("\r");
  ASSERT_TRUE(PtyProgram::WaitFor([&] { return ShowsHalfBlocks(program); }, startTimeout));
  if (c.resized) {
    const std::size_t before = program.BytesRead();
    program.Resize(*c.resized);
    EXPECT_TRUE(
        PtyProgram::WaitFor([&] { return program.BytesRead() > before + 100'000; }, startTimeout))
        << "nothing drawn after the resize";
  }
  ASSERT_FALSE(program.WaitForEnd(0s)) << "ended";
  kill(program.Pid(), SIGTERM);
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status);
  EXPECT_EQ(ExitStatusOf(*status), 128 + SIGTERM);
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
  EXPECT_EQ(Err(), "");
}

constexpr winsize usual{50, 160, 0, 0};
INSTANTIATE_TEST_SUITE_P(
    Sizes, HugeTerminalTest,
    ::testing::Values(SizeCase{"Start65535", {65535, 65535, 0, 0}, {}},
                      SizeCase{"Start46341", {46341, 46341, 0, 0}, {}},
                      SizeCase{"Start65535WithPixels", {65535, 65535, 65535, 65535}, {}},
                      SizeCase{"Resize65535WithPixels", usual, winsize{65535, 65535, 65535, 65535}},
                      SizeCase{"Resize46341", usual, winsize{46341, 46341, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A terminal the program cannot have as its screen and keyboard: one line,
// status 1, nothing drawn and the modes as they were.
struct RefusalCase {
  const char* name;
  PtyProgram::Streams streams;
  std::vector<std::string> arguments;
  std::string err;
  friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.name; }
};

class RefusedTerminalTest : public TtyTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedTerminalTest, IsOneLineAndStatusOne) {
  const RefusalCase& c = GetParam();
  PtyProgram program(
      {.command = Nimbrel(c.arguments), .err = Scratch() / "stderr", .streams = c.streams});
  const std::optional<int> status = program.WaitForEnd(startTimeout);
  ASSERT_TRUE(status) << "still running";
  EXPECT_EQ(ExitStatusOf(*status), 1);
  EXPECT_EQ(Err(), "nimbrel: cannot show the demo in the terminal: " + c.err + "\n");
  EXPECT_EQ(program.Output(), "");
  EXPECT_TRUE(SameModes(program.Modes(), program.ModesBefore()));
}

using Streams = PtyProgram::Streams;
const std::string notControllingOutput =
    "standard output is not this program's controlling terminal";
INSTANTIATE_TEST_SUITE_P(
    Terminals, RefusedTerminalTest,
    ::testing::Values(
        RefusalCase{"NoControllingTerminal", Streams::noControlling, {}, notControllingOutput},
        RefusalCase{"NoControllingTerminalTerminalOption",
                    Streams::noControlling,
                    {"--terminal"},
                    notControllingOutput},
        RefusalCase{"AnotherTerminalsStreams", Streams::otherTerminal, {}, notControllingOutput},
        RefusalCase{"TerminalOptionWithoutKeyboard",
                    Streams::inputDevNull,
                    {"--terminal"},
                    "standard input is not a terminal: no key could reach the show"},
        // The keyboard's file, opened again, must not become standard output.
        RefusalCase{"TerminalOptionWithStandardOutputClosed",
                    Streams::outputClosed,
                    {"--terminal"},
                    "standard output is not a terminal"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values from outside in the window program's error lines: quoted as the
// command line's are, so that no newline splits the line and no escape
// sequence reaches the terminal; and under a limit of four open files, with
// an X server there, the truth of it, and no library's message.
struct OutsideValueCase {
  const char* name;
  std::vector<std::string> environment;  // NAME=value; ":xvfb" in a value is the X server's
  int openFiles;                         // ulimit -n, 0 for none
  std::string said;                      // on the line
  friend void PrintTo(const OutsideValueCase& c, std::ostream* out) { *out << c.name; }
};

class OutsideValueTest : public TtyTest, public ::testing::WithParamInterface<OutsideValueCase> {};

TEST_P(OutsideValueTest, IsOneLineAndStatusOne) {
  const OutsideValueCase& c = GetParam();
#ifdef __SANITIZE_ADDRESS__
  // The sanitizers' runtime reads files of its own (/proc/self/maps) to
  // check a type, and reports an error it cannot check for want of them.
  if (c.openFiles > 0) GTEST_SKIP() << "a sanitizer build needs more files than the limit";
#endif
  std::optional<testing::XServer> server;
  std::vector<std::string> command = {"-u", "DISPLAY",        "-u", "WAYLAND_DISPLAY",
                                      "-u", "SDL_VIDEODRIVER"};
  for (std::string setting : c.environment) {
    if (const std::size_t at = setting.find(":xvfb"); at != std::string::npos) {
      server = testing::StartXvfb("800x600x24", Scratch() / "xvfb.log");
      ASSERT_TRUE(server) << "no X server";
      setting.replace(at, 5, server->display);
    }
    command.push_back(setting);
  }
  // The files the test's runner left open are closed first: the limit is
  // the program's alone.
  const std::string limit =
      c.openFiles > 0 ? "for fd in $(ls /proc/$$/fd); do [ $fd -gt 2 ] && eval \"exec $fd>&-\"; "
                        "done; ulimit -n " +
                            std::to_string(c.openFiles) + " && "
                      : "";
  command.insert(command.end(), {"/bin/bash", "-c", limit + "exec \"$0\"", NIMBREL_PROGRAM});
  const testing::ProgramRun run = testing::RunProgram("/usr/bin/env", command);
  EXPECT_EQ(run.exitStatus, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_TRUE(run.err.starts_with("nimbrel: cannot open the window: ")) << run.err;
  EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find_first_of("\x1b\x07\r"), std::string::npos) << "control bytes: " << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Values, OutsideValueTest,
    ::testing::Values(OutsideValueCase{"DisplayWithANewlineAndColours",
                                       {"DISPLAY=:65432\n\x1b[31mred"},
                                       0,
                                       "DISPLAY=\":65432\\n\\x1b[31mred\""},
                      OutsideValueCase{"WaylandDisplayWithATitleSequence",
                                       {"DISPLAY=:65432", "WAYLAND_DISPLAY=w\x1b]0;title\x07"},
                                       0,
                                       "WAYLAND_DISPLAY=\"w\\x1b]0;title\\x07\""},
                      OutsideValueCase{
                          "FourOpenFilesWithAnXServer",
                          {"DISPLAY=:xvfb", "XDG_RUNTIME_DIR=/nonexistent"},
                          4,
                          "too few files may be open to reach a display (ulimit -n is 4)"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace nimbrel
