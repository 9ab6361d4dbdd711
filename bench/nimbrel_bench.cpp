// The in-process half of `make bench`: rows of its table, each figure beside
// what it is measured against and the goal it is held to.
//
// - The unpaced show, headless, against the counting floor: as many dependent
//   single-precision additions as the show performs counting steps. The run's
//   step count is checked against the independent model of the show in
//   tests/reference_show.h at 12:00:00.00, so a build whose optimiser dropped
//   or shortened a loop fails here.
// - The presenter drawing a whole frame of mode 12h at 640 x 480 and of mode
//   13h at 320 x 240 (its own size, rows filtered to 4:3), from colour indices
//   to window pixels, against a memcpy of the window's bytes.
// - The show's thread held by the pacer at the title's wait and in IntroCard
//   1's delay: wake-ups a second and CPU share, beside a bare loop of as many
//   sleeps a second, and how far from the period machine's time it ran.
// - Key lag: from a keystroke pushed on another thread to PollKey returning
//   it in the paced title wait, in frames of 60 Hz.
// - Peak RSS of nimbrel-record over the whole show.
#include <SDL.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/table.h"
#include "host/headless/headless.h"
#include "host/sdl/presenter.h"
#include "services/pacer.h"
#include "services/services.h"
#include "show/show.h"
#include "tests/reference_show.h"

extern char** environ;

namespace nimbrel {
namespace {

using bench::Format;
using bench::Row;
int failures = 0;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

double ThreadCpuSeconds() {
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

long ThreadWakeUps() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

template <typename F>
double BestSeconds(int runs, F run) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    const Clock::time_point start = Clock::now();
    run();
    best = std::min(best, SecondsSince(start));
  }
  return best;
}

void CountingFloor() {
  HeadlessHost host;
  host.fixedTime = LocalTime{12, 0, 0, 0};
  std::uint64_t steps = 0;
  const double showSeconds = BestSeconds(7, [&] {
    keyQueue.Clear();
    keyQueue.Push(enterKey);
    keyQueue.Push(enterKey);
    RunProgram(host);
    steps = periodClock.countingSteps;
  });
  const std::uint64_t modelSteps =
      reference::ShowCountingSteps(reference::ModelShow(reference::ClockReading{12, 0, 0, 0}));
  if (steps != modelSteps) {
    std::fprintf(stderr,
                 "nimbrel_bench: the unpaced show counted %llu steps, the model of the show %llu: "
                 "a counting loop was not run as written\n",
                 static_cast<unsigned long long>(steps),
                 static_cast<unsigned long long>(modelSteps));
    ++failures;
  }
  const double floorSeconds = BestSeconds(7, [&] {
    float value = 0;
    for (std::uint64_t i = 0; i < steps; ++i) {
      value += 1.0f;
      __asm__ __volatile__("" : "+x"(value));  // one dependent addition a step, in a register
    }
  });
  Row("unpaced show, headless (" + Format("%.1f", static_cast<double>(steps) * 1e-6) +
          " M counting steps checked)",
      Format("%.1f ms", showSeconds * 1e3),
      "counting floor " + Format("%.1f ms", floorSeconds * 1e3) + ": " +
          Format("%.2f", showSeconds / floorSeconds) + "x",
      "at most 2x");
}

void PaletteConversion() {
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    Row("palette to window pixels", "not measured", SDL_GetError(), "");
    return;
  }
  const struct {
    std::int16_t mode;
    int width, height;
  } frames[] = {{12, 640, 480}, {13, 320, 240}};
  for (const auto& frame : frames) {
    ResetToProgramStart();
    HeadlessHost host;
    SetHost(host);
    SetScreenMode(frame.mode);
    const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(frame.mode));
    for (int y = 0; y < geometry.height; ++y) {
      for (int x = 0; x < geometry.width; ++x) PutPixel(x, y, static_cast<std::int16_t>(x ^ y));
    }
    SDL_Window* window =
        SDL_CreateWindow("bench", 0, 0, frame.width, frame.height, SDL_WINDOW_HIDDEN);
    if (!window) {
      Row("palette to window pixels", "not measured", SDL_GetError(), "");
      return;
    }
    Presenter presenter(window);
    constexpr int framesPerRun = 200;
    const double drawSeconds = BestSeconds(5, [&] {
      for (int i = 0; i < framesPerRun; ++i) {
        presenter.Invalidate();
        presenter.PresentIfChanged();
      }
    });
    const std::size_t bytes = static_cast<std::size_t>(frame.width * frame.height * 4);
    std::vector<std::uint8_t> from(bytes, 1), to(bytes);
    const double copySeconds = BestSeconds(5, [&] {
      for (int i = 0; i < framesPerRun; ++i) {
        from[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        std::memcpy(to.data(), from.data(), bytes);
        __asm__ __volatile__("" : : "r"(to.data()) : "memory");
      }
    });
    Row("whole frame, mode " + std::to_string(frame.mode) + "h " + std::to_string(geometry.width) +
            "x" + std::to_string(geometry.height) + " to " + std::to_string(frame.width) + "x" +
            std::to_string(frame.height),
        Format("%.0f us", drawSeconds / framesPerRun * 1e6),
        "memcpy of its " + Format("%.0f", static_cast<double>(bytes) / 1024) + " KiB " +
            Format("%.0f us", copySeconds / framesPerRun * 1e6) + ": " +
            Format("%.1f", drawSeconds / copySeconds) + "x",
        "");
    SDL_DestroyWindow(window);
  }
  SDL_Quit();
}

struct PacedRun {
  double wallSeconds, periodSeconds, cpuShare, wakeUpsPerSecond;
  double mostAheadMs, mostBehindMs;
  double within99Ms;  // how far from the period machine's time 99 % of the reports found it
};

// Runs `scene` held to the period machine's time, as the window's show thread is.
template <typename F>
PacedRun RunPaced(F scene) {
  ResetToProgramStart();
  SteadyWallClock clock;
  Pacer pacer(clock);
  HeadlessHost host;
  host.fixedTime = LocalTime{12, 0, 0, 0};
  Nanoseconds startNs = 0;
  double mostAheadNs = 0, mostBehindNs = 0;
  std::vector<double> offsNs;
  host.onPeriodElapsed = [&](Nanoseconds periodNs) {
    pacer.Hold(periodNs);
    const double offNs = static_cast<double>(clock.Now() - startNs) - static_cast<double>(periodNs);
    mostBehindNs = std::max(mostBehindNs, offNs);
    mostAheadNs = std::max(mostAheadNs, -offNs);
    offsNs.push_back(std::fabs(offNs));
  };
  SetHost(host);
  const double cpuStart = ThreadCpuSeconds();
  const long wakeUpsStart = ThreadWakeUps();
  startNs = clock.Now();
  pacer.Hold(0);
  scene();
  const double wall = static_cast<double>(clock.Now() - startNs) * 1e-9;
  std::sort(offsNs.begin(), offsNs.end());
  const double within99Ns = offsNs.empty() ? 0 : offsNs[offsNs.size() * 99 / 100];
  return {wall,
          static_cast<double>(periodClock.periodNs) * 1e-9,
          (ThreadCpuSeconds() - cpuStart) / wall,
          static_cast<double>(ThreadWakeUps() - wakeUpsStart) / wall,
          mostAheadNs * 1e-6,
          mostBehindNs * 1e-6,
          within99Ns * 1e-6};
}

// A loop that only sleeps, `perSecond` times a second, for `seconds`.
double BareSleepShare(double perSecond, double seconds) {
  const double cpuStart = ThreadCpuSeconds();
  const Clock::time_point start = Clock::now();
  const auto interval = std::chrono::duration<double>(1.0 / perSecond);
  for (Clock::time_point next = start; SecondsSince(start) < seconds;) {
    next += std::chrono::duration_cast<Clock::duration>(interval);
    std::this_thread::sleep_until(next);
  }
  return (ThreadCpuSeconds() - cpuStart) / SecondsSince(start);
}

void Pace() {
  const struct {
    const char* name;
    void (*scene)();
  } scenes[] = {
      {"the title's wait (2 s)",
       [] {
         keyQueue.Clear();
         std::thread keyboard([] {
           std::this_thread::sleep_for(std::chrono::seconds(2));
           keyQueue.Push(enterKey);
         });
         WaitForEnter();
         keyboard.join();
       }},
      {"IntroCard 1's delay (3 s)", [] { BusyDelay(600000); }},
  };
  for (const auto& scene : scenes) {
    const PacedRun run = RunPaced(scene.scene);
    const double bare = BareSleepShare(run.wakeUpsPerSecond, 2);
    Row(std::string("show thread, paced, in ") + scene.name,
        Format("%.0f wake-ups/s", run.wakeUpsPerSecond) + ", " +
            Format("%.2f %% of a core", run.cpuShare * 100),
        "a bare loop of as many sleeps: " + Format("%.2f %%", bare * 100), "at most 1000/s, 0.5 %");
    Row(std::string("pace in ") + scene.name,
        Format("%.4f", run.wallSeconds / run.periodSeconds) + " of period time; at most " +
            Format("%.2f ms", run.mostAheadMs) + " ahead, " + Format("%.2f ms", run.mostBehindMs) +
            " behind; 99 % of the reports within " + Format("%.2f ms", run.within99Ms),
        "the period machine's time", "within 1 ms");
  }
}

void KeyLag() {
  constexpr double frameSeconds = 1.0 / 60;
  std::vector<double> lags;
  for (int i = 0; i < 15; ++i) {
    Clock::time_point pushed;
    RunPaced([&] {
      keyQueue.Clear();
      std::thread keyboard([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(37 + 13 * i));
        pushed = Clock::now();
        keyQueue.Push(enterKey);
      });
      WaitForEnter();
      lags.push_back(SecondsSince(pushed));
      keyboard.join();
    });
  }
  std::sort(lags.begin(), lags.end());
  Row("key lag: pushed on the host's thread to PollKey returning it",
      Format("%.3f frames", lags[lags.size() / 2] / frameSeconds) + " median, " +
          Format("%.3f", lags.back() / frameSeconds) + " most",
      "a frame at 60 Hz", "");
}

void RecorderMemory(const char* recorder) {
  pid_t pid = 0;
  char* const argv[] = {const_cast<char*>(recorder), const_cast<char*>("--report"),
                        const_cast<char*>("--time"), const_cast<char*>("12:00:00.00"), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const int spawned = posix_spawn(&pid, recorder, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  rusage usage{};
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || status != 0) {
    Row("peak RSS of nimbrel-record --report", "not measured", "", "");
    ++failures;
    return;
  }
  Row("peak RSS of nimbrel-record --report", Format("%.1f MB", usage.ru_maxrss / 1024.0), "",
      "at most 64 MB");
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
  using namespace nimbrel;
  if (argc != 2) {
    std::fprintf(stderr, "usage: nimbrel_bench PATH-OF-NIMBREL-RECORD\n");
    return 2;
  }
  CountingFloor();
  PaletteConversion();
  Pace();
  KeyLag();
  RecorderMemory(argv[1]);
  return failures == 0 ? 0 : 1;
}
