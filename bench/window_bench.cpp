// The window program's half of `make bench`: rows of its table, each figure
// beside what it is measured against and the goal it is held to.
//
// - The whole show at --time 12:00:00.00 at 1280 x 960 (--scale 2) and at
//   1920 x 1440 (--scale 3), each on an X server of its own (Xvfb, so the
//   window draws in software; it loads no GL driver), both at once: the
//   program's CPU time over the show's wall time, beside the X server's over
//   the same time, and the program's peak RSS. Enter is typed once the title
//   has stood for 2 s and once more after card 1 has, which ends the credits'
//   wait when it comes; nimbrel's wake-ups a second and share of a core while
//   each stood, the whole process with all its threads.
// - The time from the start of nimbrel to the title picture in its window, at
//   1280 x 960, over seven starts on an X server of its own: the window is read
//   back as fast as the X server gives it, and the title picture is what it
//   shows once it has stood still for a second; its time is that of the first
//   read-back that showed it.
//
// - The whole show on Wayland at 1280 x 960 and on an output of 1920 x 1440
//   scaled by 2, each on a headless sway of its own, both at once, where the
//   window draws into shared memory: the program's CPU share at the still
//   title (5 s) and in the grey fade-in (6 s, from 4 s after the Enter), from
//   /proc, and over the whole show, sway's beside each, and the program's
//   peak RSS.
//
//   window_bench title    the time to the title (best run alone: it races the machine)
//   window_bench show     the whole show at both sizes
//   window_bench wayland  the whole show on sway at both scales
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "bench/process_cost.h"
#include "bench/table.h"
#include "tests/e2e/support/process.h"
#include "tests/e2e/support/sway.h"

namespace nimbrel {
namespace {

using bench::CostOf;
using bench::Format;
using bench::ProcessCost;
using bench::ProcessCpuSeconds;
using bench::Row;
using bench::Seconds;
using bench::StillScreenRow;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using testing::Output;
using testing::Process;
using testing::StartXvfb;
using testing::XServer;

constexpr const char* showTime = "12:00:00.00";

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

int IgnoreXErrors(::Display*, XErrorEvent*) {
  return 0;  // a window read back while it is mapped or unmapped
}

// The viewable top-level window named "Nimbrel", if there is one yet.
std::optional<Window> NimbrelWindow(::Display* x) {
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(x, children[i], &name) && name && std::strcmp(name, "Nimbrel") == 0 &&
        XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable) {
      found = children[i];
    }
    if (name) XFree(name);
  }
  if (children) XFree(children);
  return found;
}

Process::Options ProgramOptions(const XServer& server, const fs::path& folder) {
  Process::Options options;
  options.environment = {{"DISPLAY", server.display}, {"SDL_VIDEODRIVER", "x11"}};
  options.err = folder / "nimbrel.err";
  return options;
}

struct ShowRun {
  std::string failure;  // empty when it ran
  double wallSeconds = 0, programCpuSeconds = 0, serverCpuSeconds = 0, peakRssMb = 0;
  // What nimbrel cost while the title stood, and card 1.
  ProcessCost titleBefore{}, titleAfter{}, cardBefore{}, cardAfter{};
};

constexpr double stillSeconds = 2;

// The whole show in a window of 640 x 480 times `scale`.
ShowRun WholeShow(const XServer* server, int scale, const fs::path& folder) {
  ShowRun run;
  ::Display* x = XOpenDisplay(server->display.c_str());
  if (!x) return {"cannot open " + server->display};
  const double serverCpuStart = ProcessCpuSeconds(server->process->pid());
  const Clock::time_point start = Clock::now();
  Process program({NIMBREL_PROGRAM, "--time", showTime, "--scale", std::to_string(scale)},
                  ProgramOptions(*server, folder));
  while (!NimbrelWindow(x) && program.running() && SecondsSince(start) < 20) {
    std::this_thread::sleep_for(10ms);
  }
  XCloseDisplay(x);
  // The title is drawn and the window has the focus well within this.
  std::this_thread::sleep_for(500ms);
  const auto standStill = [&](ProcessCost& before, ProcessCost& after) {
    before = CostOf(program.pid());
    std::this_thread::sleep_for(std::chrono::duration<double>(stillSeconds));
    after = CostOf(program.pid());
  };
  standStill(run.titleBefore, run.titleAfter);
  const std::string keys = "DISPLAY=" + server->display + " timeout 5 xdotool key Return";
  for (int enter = 0; enter < 2; ++enter) {
    if (enter == 1) {
      // Card 1 printed, then standing; the second Enter waits for the credits.
      std::this_thread::sleep_for(500ms);
      standStill(run.cardBefore, run.cardAfter);
    }
    int status = -1;
    Output(keys, &status);
    if (status != 0) return {"xdotool could not type Enter"};
  }
  const std::optional<int> exit = program.WaitFor(150s);
  run.wallSeconds = SecondsSince(start);
  run.serverCpuSeconds = ProcessCpuSeconds(server->process->pid()) - serverCpuStart;
  if (exit != 0 || !program.Usage()) {
    run.failure = exit ? "nimbrel ended with status " + std::to_string(*exit)
                       : "the show did not end within 150 s";
    return run;
  }
  const rusage& usage = *program.Usage();
  run.programCpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
  run.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024;
  return run;
}

struct TitleRun {
  std::string failure;
  double windowMs = 0, titleMs = 0, readBackMs = 0;
};

// One start at 1280 x 960, until the title has stood still for a second.
TitleRun TimeToTitle(const XServer& server, const fs::path& folder) {
  ::Display* x = XOpenDisplay(server.display.c_str());
  if (!x) return {"cannot open " + server.display};
  TitleRun run;
  const Clock::time_point start = Clock::now();
  Process program({NIMBREL_PROGRAM, "--time", showTime, "--scale", "2"},
                  ProgramOptions(server, folder));
  std::optional<Window> window;
  while (!(window = NimbrelWindow(x)) && program.running() && SecondsSince(start) < 20) {
    std::this_thread::sleep_for(1ms);
  }
  run.windowMs = SecondsSince(start) * 1e3;
  std::vector<char> shown;
  double changedAt = 0;
  int readBacks = 0;
  double readBackSeconds = 0;
  while (window && program.running() && SecondsSince(start) < 20) {
    const Clock::time_point asked = Clock::now();
    XImage* image = XGetImage(x, *window, 0, 0, 1280, 960, AllPlanes, ZPixmap);
    const double now = SecondsSince(start);
    if (!image) continue;
    ++readBacks;
    readBackSeconds += SecondsSince(asked);
    const std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * 960;
    if (shown.size() != bytes || std::memcmp(shown.data(), image->data, bytes) != 0) {
      shown.assign(image->data, image->data + bytes);
      changedAt = now;
    }
    XDestroyImage(image);
    if (now - changedAt > 1.0) break;
  }
  XCloseDisplay(x);
  const bool drawn = std::any_of(shown.begin(), shown.end(), [](char c) { return c != 0; });
  if (!window || !drawn) return {"no title in the window within 20 s"};
  run.titleMs = changedAt * 1e3;
  run.readBackMs = readBackSeconds / readBacks * 1e3;
  return run;
}

// An X server of its own for each of `names`, a folder for each in `folder`.
// One after the other: X servers started at the same moment can pick the same display.
std::optional<std::vector<XServer>> StartServers(const fs::path& folder,
                                                 const std::vector<std::string>& names) {
  std::vector<XServer> servers;
  for (const std::string& name : names) {
    fs::create_directories(folder / name);
    std::optional<XServer> server = StartXvfb("2048x1536x24", folder / name / "xvfb.log");
    if (!server) {
      std::fprintf(stderr, "window_bench: Xvfb gave no display (%s)\n",
                   (folder / name / "xvfb.log").c_str());
      return std::nullopt;
    }
    servers.push_back(std::move(*server));
  }
  return servers;
}

int TitleRows(const fs::path& folder) {
  const std::optional<std::vector<XServer>> servers = StartServers(folder, {"title"});
  if (!servers) return 1;
  constexpr int starts = 7;
  std::vector<TitleRun> titles;
  for (int i = 0; i < starts; ++i) {
    TitleRun run = TimeToTitle(servers->front(), folder / "title");
    if (!run.failure.empty()) {
      std::fprintf(stderr, "window_bench: time to the title, start %d: %s\n", i + 1,
                   run.failure.c_str());
      return 1;
    }
    titles.push_back(run);
  }
  const auto ByTitle = [](const TitleRun& a, const TitleRun& b) { return a.titleMs < b.titleMs; };
  std::sort(titles.begin(), titles.end(), ByTitle);
  const TitleRun& median = titles[titles.size() / 2];
  Row("time to the title picture in the window, 1280x960 (" + std::to_string(starts) + " starts)",
      Format("%.0f ms median", median.titleMs) + ", " +
          Format("%.0f ms most", titles.back().titleMs),
      "the start of nimbrel; the window visible after " + Format("%.0f ms", median.windowMs) +
          ", a read-back takes " + Format("%.1f ms", median.readBackMs),
      "within 100 ms");
  return 0;
}

int ShowRows(const fs::path& folder) {
  const std::optional<std::vector<XServer>> servers = StartServers(folder, {"scale2", "scale3"});
  if (!servers) return 1;
  auto showAt2 = std::async(std::launch::async, WholeShow, &(*servers)[0], 2, folder / "scale2");
  auto showAt3 = std::async(std::launch::async, WholeShow, &(*servers)[1], 3, folder / "scale3");
  int status = 0;
  const struct {
    const char* size;
    ShowRun run;
    double goal;
  } shows[] = {{"1280x960", showAt2.get(), 0.10}, {"1920x1440", showAt3.get(), 0.20}};
  for (const auto& show : shows) {
    if (!show.run.failure.empty()) {
      std::fprintf(stderr, "window_bench: the whole show at %s: %s\n", show.size,
                   show.run.failure.c_str());
      status = 1;
      continue;
    }
    const double program = show.run.programCpuSeconds / show.run.wallSeconds;
    const double server = show.run.serverCpuSeconds / show.run.wallSeconds;
    Row(std::string("window, whole show at ") + show.size + ", Xvfb, no GL",
        Format("%.3f of a core", program) + " + X server " + Format("%.3f", server) + " = " +
            Format("%.3f", program + server),
        "the show's wall time, " + Format("%.1f s", show.run.wallSeconds),
        "at most " + Format("%.2f", show.goal) + " with the X server");
    Row(std::string("peak RSS of nimbrel at ") + show.size, Format("%.1f MB", show.run.peakRssMb),
        "", "at most 64 MB");
    StillScreenRow(std::string("window at ") + show.size + " at the title", show.run.titleBefore,
                   show.run.titleAfter, stillSeconds);
    StillScreenRow(std::string("window at ") + show.size + " in card 1", show.run.cardBefore,
                   show.run.cardAfter, stillSeconds);
  }
  return status;
}

// The CPU shares of `program` and `compositor` over the next `span`.
std::pair<double, double> SharesOver(pid_t program, pid_t compositor, Clock::duration span) {
  const double programStart = ProcessCpuSeconds(program);
  const double compositorStart = ProcessCpuSeconds(compositor);
  const Clock::time_point start = Clock::now();
  std::this_thread::sleep_for(span);
  const double wall = SecondsSince(start);
  return {(ProcessCpuSeconds(program) - programStart) / wall,
          (ProcessCpuSeconds(compositor) - compositorStart) / wall};
}

// One whole show on a headless sway of its own whose output is `output`.
struct WaylandRun {
  std::string failure;
  double titleProgram = 0, titleSway = 0, fadeProgram = 0, fadeSway = 0;
  double program = 0, compositor = 0, wallSeconds = 0, peakRssMb = 0;
};

WaylandRun RunOnSway(testing::HeadlessSway& sway, const std::string& output) {
  WaylandRun run;
  if (!sway.Start(output)) {
    run.failure = sway.Problem();
    return run;
  }
  const pid_t compositor = sway.Compositor().pid();
  Process::Options options;
  options.err = sway.Folder() / "nimbrel.err";
  const double compositorStart = ProcessCpuSeconds(compositor);
  const Clock::time_point start = Clock::now();
  // Where GL were used, llvmpipe as a user has it: a thread a core.
  Process program(
      sway.AsUser({"env", "-u", "LP_NUM_THREADS", sway.Program().string(), "--time", showTime}),
      options);
  while (!sway.WindowNode("Nimbrel") && program.running() && SecondsSince(start) < 20) {
    std::this_thread::sleep_for(20ms);
  }
  std::this_thread::sleep_for(1s);  // the title drawn, and nothing since
  std::tie(run.titleProgram, run.titleSway) = SharesOver(program.pid(), compositor, 5s);
  if (!sway.Keys({"-k", "Return", "-k", "Return"})) {
    run.failure = "wtype could not type Enter";
    return run;
  }
  std::this_thread::sleep_for(4s);  // in card 1, then the fade-in's start
  std::tie(run.fadeProgram, run.fadeSway) = SharesOver(program.pid(), compositor, 6s);
  const std::optional<int> exit = program.WaitFor(150s);
  run.wallSeconds = SecondsSince(start);
  run.compositor = (ProcessCpuSeconds(compositor) - compositorStart) / run.wallSeconds;
  if (exit != 0 || !program.Usage()) {
    run.failure = (exit ? "nimbrel ended with status " + std::to_string(*exit)
                        : std::string("the show did not end within 150 s")) +
                  " (" + options.err.string() + ")";
    return run;
  }
  fs::remove_all(sway.Folder());
  const rusage& usage = *program.Usage();
  run.program = (Seconds(usage.ru_utime) + Seconds(usage.ru_stime)) / run.wallSeconds;
  run.peakRssMb = static_cast<double>(usage.ru_maxrss) / 1024;
  return run;
}

int WaylandRows() {
  // Both made before either starts a process: a copy of the program still
  // open for writing when the other forks would stay open in its child.
  testing::HeadlessSway sway1(NIMBREL_PROGRAM), sway2(NIMBREL_PROGRAM);
  auto atScale1 = std::async(std::launch::async, RunOnSway, std::ref(sway1), "resolution 1280x960");
  auto atScale2 =
      std::async(std::launch::async, RunOnSway, std::ref(sway2), "resolution 1920x1440 scale 2");
  const struct {
    const char* size;
    WaylandRun run;
    double goal;
  } shows[] = {{"1280x960", atScale1.get(), 0.10}, {"1920x1440 (scale 2)", atScale2.get(), 0.15}};
  const auto shares = [](double program, double compositor) {
    return Format("%.3f of a core", program) + " + sway " + Format("%.3f", compositor) + " = " +
           Format("%.3f", program + compositor);
  };
  int status = 0;
  for (const auto& show : shows) {
    const WaylandRun& run = show.run;
    if (!run.failure.empty()) {
      std::fprintf(stderr, "window_bench: on sway at %s: %s\n", show.size, run.failure.c_str());
      status = 1;
      continue;
    }
    const std::string at = std::string("window on Wayland at ") + show.size;
    Row(at + ", the still title (5 s), shared memory", shares(run.titleProgram, run.titleSway),
        "the span's wall time", "");
    Row(at + ", the grey fade-in (6 s)", shares(run.fadeProgram, run.fadeSway),
        "the span's wall time", "");
    Row(at + ", whole show", shares(run.program, run.compositor),
        "the run's wall time from the start, " + Format("%.1f s", run.wallSeconds),
        "at most " + Format("%.2f", show.goal) + " with sway");
    Row("peak RSS of nimbrel on Wayland at " + std::string(show.size),
        Format("%.1f MB", run.peakRssMb), "", "at most 40 MB");
  }
  return status;
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
  using namespace nimbrel;
  const std::string command = argc == 2 ? argv[1] : "";
  if (command != "title" && command != "show" && command != "wayland") {
    std::fprintf(stderr, "usage: window_bench title|show|wayland\n");
    return 2;
  }
  if (command == "wayland") return WaylandRows();
  const fs::path folder =
      fs::temp_directory_path() / ("nimbrel-window-bench-" + std::to_string(getpid()));
  XInitThreads();  // each thread has a connection of its own, but Xlib's globals are shared
  XSetErrorHandler(IgnoreXErrors);
  const int status = command == "title" ? TitleRows(folder) : ShowRows(folder);
  if (status == 0) fs::remove_all(folder);  // kept for its logs otherwise
  return status;
}
