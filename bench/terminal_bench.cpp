// The cost of the show in a terminal: nimbrel --terminal runs the whole show
// in a pseudo-terminal of 160 x 50 cells, and this program reads everything
// it writes. Once the title has been drawn (nothing written for half a
// second) it stands for 2 s, then Enter is typed; half a second into card 1
// the card stands for 2 s, and Enter is typed again, which ends the credits'
// wait when it comes. It prints, as rows of `make bench`'s table, the wake-ups
// a second and the share of a core of the whole process at the title and in
// card 1, and its CPU time as a share of one core and the bytes written a
// second over the whole show.
//
//   terminal_bench [--link BYTES_PER_SECOND] [--cell WIDTHxHEIGHT] [-- NIMBREL_ARGUMENTS...]
//   terminal_bench --in xterm|mlterm [-- NIMBREL_ARGUMENTS...]
//
// --link reads no faster than that, as a slow link would: the show must take
// as long as before, with frames dropped. --cell gives the terminal's size in
// pixels as cells of that many pixels (xterm's font is 6x13), which sixel
// pictures need: `terminal_bench --cell 6x13 -- --sixel`.
//
// --in runs the whole show in a real terminal of 160 x 50 cells that draws
// sixels, under an X server of its own (Xvfb): xterm as a VT340, or mlterm.
// Enter is typed (xdotool) 3 s after the start and every 2 s after; the keys
// wait in the show's queue for the credits. It prints the terminal's own CPU
// time and nimbrel's as shares of a core over the show's wall time, and what
// nimbrel wrote a second (its write count, from /proc, read while it runs).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/process_cost.h"
#include "bench/table.h"
#include "tests/e2e/support/process.h"
#include "tests/support/process.h"

namespace nimbrel::bench {
namespace {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::duration<double>;

constexpr Duration stillSeconds{2.0};

struct BenchOptions {
  std::string emulator;  // --in
  double linkBytesPerSecond = 0;
  int cellWidthPx = 0, cellHeightPx = 0;
  std::vector<std::string> arguments = {NIMBREL_PROGRAM, "--terminal"};
};

std::optional<BenchOptions> ParseOptions(int argc, char** argv) {
  BenchOptions options;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--in") == 0 && i + 1 < argc &&
        (std::strcmp(argv[i + 1], "xterm") == 0 || std::strcmp(argv[i + 1], "mlterm") == 0)) {
      options.emulator = argv[++i];
    } else if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      options.linkBytesPerSecond = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--cell") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &options.cellWidthPx, &options.cellHeightPx) ==
                   2) {
      ++i;
    } else if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) options.arguments.emplace_back(argv[i]);
    } else {
      return std::nullopt;
    }
  }
  return options;
}

// nimbrel in a pseudo-terminal of its own, all it writes read and counted.
class PtyShow {
 public:
  explicit PtyShow(const BenchOptions& options) : options_(options) {}
  ~PtyShow() {
    if (master_ >= 0) close(master_);
  }

  bool Start() {
    winsize size{};
    size.ws_col = 160;
    size.ws_row = 50;
    size.ws_xpixel = static_cast<unsigned short>(160 * options_.cellWidthPx);
    size.ws_ypixel = static_cast<unsigned short>(50 * options_.cellHeightPx);
    int terminal = -1;
    if (openpty(&master_, &terminal, nullptr, nullptr, &size) != 0) {
      std::perror("terminal_bench: openpty");
      return false;
    }
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    testing::Process::Options spawn;
    spawn.environment = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"TERM", "xterm-256color"}};
    spawn.terminalFd = terminal;
    start_ = Clock::now();
    try {
      program_.emplace(options_.arguments, spawn);
    } catch (const std::system_error& error) {
      std::fprintf(stderr, "terminal_bench: %s\n", error.what());
    }
    close(terminal);
    return program_.has_value();
  }

  pid_t pid() const { return program_->pid(); }
  std::uint64_t bytes() const { return bytes_; }
  double SecondsSinceStart() const { return Duration(Clock::now() - start_).count(); }

  void Type(std::string_view keys) { (void)!write(master_, keys.data(), keys.size()); }

  // Reads what it writes for `seconds`, or until it has written nothing for
  // `quiet`; false once it has ended.
  bool Read(Duration seconds, std::optional<Duration> quiet = std::nullopt) {
    const Clock::time_point end =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(seconds);
    Clock::time_point lastOutput = Clock::now();
    std::vector<char> buffer(1 << 16);
    while (!ended_ && Clock::now() < end) {
      if (quiet && Clock::now() - lastOutput >= *quiet) return true;
      pollfd ready{master_, POLLIN, 0};
      if (poll(&ready, 1, 10) < 0) continue;
      if (!(ready.revents & (POLLIN | POLLHUP))) continue;
      std::size_t want = buffer.size();
      if (options_.linkBytesPerSecond > 0) want = std::min<std::size_t>(want, 4096);
      const ssize_t count = read(master_, buffer.data(), want);
      if (count <= 0) {
        ended_ = true;  // EIO: the program has ended
        break;
      }
      bytes_ += static_cast<std::uint64_t>(count);
      lastOutput = Clock::now();
      if (options_.linkBytesPerSecond > 0) {
        std::this_thread::sleep_for(
            Duration(static_cast<double>(count) / options_.linkBytesPerSecond));
      }
    }
    return !ended_;
  }

  // Its exit status once it has ended, and what it used.
  int Finish(rusage& usage) {
    while (Read(Duration(1))) {
    }
    const std::optional<int> status = program_->WaitFor(std::chrono::seconds(60));
    if (program_->Usage()) usage = *program_->Usage();
    return status.value_or(-1);
  }

 private:
  const BenchOptions& options_;
  int master_ = -1;
  std::optional<testing::Process> program_;
  Clock::time_point start_;
  std::uint64_t bytes_ = 0;
  bool ended_ = false;
};

struct Still {
  ProcessCost before, after;
};

// What the show costs over stillSeconds while it stands, read all the while.
Still StandStill(PtyShow& show) {
  Still still{CostOf(show.pid()), {}};
  show.Read(stillSeconds);
  still.after = CostOf(show.pid());
  return still;
}

int Run(const BenchOptions& options) {
  PtyShow show(options);
  if (!show.Start()) return 1;
  // The title is drawn once nothing has come for half a second.
  show.Read(Duration(20), Duration(0.5));
  const Still title = StandStill(show);
  show.Type("\r");
  show.Read(Duration(0.5));  // card 1 printed
  const Still cardOne = StandStill(show);
  show.Type("\r");  // waits in the queue for the credits
  rusage usage{};
  const int status = show.Finish(usage);
  const double wallSeconds = show.SecondsSinceStart();
  if (status != 0) {
    std::fprintf(stderr, "terminal_bench: nimbrel --terminal ended with status %d\n", status);
    return 1;
  }
  const std::string link = options.linkBytesPerSecond > 0
                               ? ", read at " +
                                     std::to_string(static_cast<long>(options.linkBytesPerSecond)) +
                                     " bytes/s"
                               : "";
  StillScreenRow("terminal at the title" + link, title.before, title.after, stillSeconds.count());
  StillScreenRow("terminal in card 1" + link, cardOne.before, cardOne.after, stillSeconds.count());
  const double cpuSeconds = bench::Seconds(usage.ru_utime) + bench::Seconds(usage.ru_stime);
  const double bytes = static_cast<double>(show.bytes());
  Row("terminal, whole show in 160x50 cells" + link,
      Format("%.3f of a core", cpuSeconds / wallSeconds) + ", " +
          Format("%.3f MB/s written", bytes / 1e6 / wallSeconds) + " (" +
          Format("%.1f MB", bytes / 1e6) + ")",
      "the show's wall time, 2 s of it at the title, " + Format("%.1f s", wallSeconds), "");
  return 0;
}

// The bytes a process has written so far, from /proc: 0 once it has gone.
std::uint64_t BytesWritten(pid_t pid) {
  std::ifstream io("/proc/" + std::to_string(pid) + "/io");
  for (std::string line; std::getline(io, line);) {
    if (line.rfind("wchar:", 0) == 0) return std::stoull(line.substr(6));
  }
  return 0;
}

int RunInEmulator(const BenchOptions& options) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::temp_directory_path() / ("nimbrel-terminal-bench-" + std::to_string(getpid()));
  fs::create_directories(folder);
  std::optional<testing::XServer> server = testing::StartXvfb("1920x1200x24", folder / "xvfb.log");
  if (!server) {
    std::fprintf(stderr, "terminal_bench: Xvfb gave no display\n");
    return 1;
  }
  std::string program = "echo $$ >" + (folder / "pid").string() + "; exec";
  for (const std::string& argument : options.arguments) program += " '" + argument + "'";
  program += " 2>" + (folder / "nimbrel.err").string();
  std::vector<std::string> command = {options.emulator};
  if (options.emulator == "xterm") command.insert(command.end(), {"-ti", "vt340"});
  command.insert(command.end(), {"-geometry", "160x50+0+0", "-e", "sh", "-c", program});
  testing::Process::Options spawn;
  spawn.environment = {{"DISPLAY", server->display}, {"WAYLAND_DISPLAY", ""}};
  spawn.err = folder / "emulator.log";
  const Clock::time_point start = Clock::now();
  testing::Process emulator(command, spawn);
  pid_t nimbrel = -1;
  double emulatorCpu = 0, nimbrelCpu = 0;
  std::uint64_t written = 0;
  Clock::time_point nextEnter = start + std::chrono::seconds(3);
  const std::string enter = "DISPLAY=" + server->display + " timeout 5 xdotool key Return";
  while (!emulator.WaitFor(std::chrono::milliseconds(100))) {
    if (Duration(Clock::now() - start).count() > 200) {
      std::fprintf(stderr, "terminal_bench: the show did not end in %s\n",
                   options.emulator.c_str());
      return 1;
    }
    if (nimbrel < 0) {
      std::ifstream pid(folder / "pid");
      if (!(pid >> nimbrel)) nimbrel = -1;
    }
    // The last readings before each has gone.
    if (const double cpu = ProcessCpuSeconds(emulator.pid()); cpu > 0) emulatorCpu = cpu;
    if (nimbrel > 0) {
      if (const double cpu = ProcessCpuSeconds(nimbrel); cpu > 0) nimbrelCpu = cpu;
      written = std::max(written, BytesWritten(nimbrel));
    }
    if (Clock::now() >= nextEnter) {
      (void)!std::system(enter.c_str());
      nextEnter = Clock::now() + std::chrono::seconds(2);
    }
  }
  const double wallSeconds = Duration(Clock::now() - start).count();
  fs::remove_all(folder);
  Row("sixels in " + options.emulator + " 160x50, whole show",
      options.emulator + " " + Format("%.3f of a core", emulatorCpu / wallSeconds) + ", nimbrel " +
          Format("%.3f", nimbrelCpu / wallSeconds) + ", " +
          Format("%.3f MB/s written", static_cast<double>(written) / 1e6 / wallSeconds) + " (" +
          Format("%.1f MB", static_cast<double>(written) / 1e6) + ")",
      "the show's wall time, " + Format("%.1f s", wallSeconds),
      options.emulator == "xterm" ? "xterm at most 0.05 of a core, at most 0.6 MB/s" : "");
  return 0;
}

}  // namespace
}  // namespace nimbrel::bench

int main(int argc, char** argv) {
  const std::optional<nimbrel::bench::BenchOptions> options =
      nimbrel::bench::ParseOptions(argc, argv);
  if (!options) {
    std::fprintf(stderr,
                 "usage: terminal_bench [--link BYTES_PER_SECOND] [--cell WIDTHxHEIGHT] "
                 "[-- ARGUMENTS...]\n"
                 "       terminal_bench --in xterm|mlterm [-- ARGUMENTS...]\n");
    return 2;
  }
  if (!options->emulator.empty()) return nimbrel::bench::RunInEmulator(*options);
  return nimbrel::bench::Run(*options);
}
