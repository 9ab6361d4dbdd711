// The in-process half of `make bench`: rows of its table, each figure beside
// what it is measured against and the goal it is held to. The first two
// items are micro-timings on Google Benchmark, repeated, each row giving the
// least repetition and the median; the rest are measured over seconds of real
// time.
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
//   1's delay: how far from the period machine's time it stood where
//   something is seen or a key read. (What the waits cost, the whole process
//   asleep, the window's, the terminal's and the page's benches measure.)
// - Key lag: from a keystroke pushed on another thread to PollKey returning
//   it in the paced title wait, in frames of 60 Hz.
// - Peak RSS of nimbrel-record over the whole show.
// - With --films, alone: the time nimbrel-record takes to film the whole show
//   at noon as each video, on all the machine's cores and pinned to two, as a
//   share of the film's length, and the film's size.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "bench/table.h"
#include "host/headless/headless.h"
#include "host/sdl/presenter.h"
#include "services/pacer.h"
#include "services/services.h"
#include "show/show.h"
#include "tests/reference_show.h"
#include "tests/support/process.h"

namespace nimbrel {
namespace {

using bench::Format;
using bench::Row;
int failures = 0;

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The micro-timings run on Google Benchmark: each benchmark is repeated, and
// its row gives the least of the repetitions' times an iteration (the one
// least disturbed by whatever else runs on the machine) beside their median.
constexpr int repetitions = 7;
constexpr double repetitionSeconds = 0.25;

struct Timing {
  double leastSeconds = 0, medianSeconds = 0;  // an iteration
  std::string error;                           // why it was not measured
};

// Collects each benchmark's statistics instead of printing them.
class TimingCollector : public benchmark::BenchmarkReporter {
 public:
  std::map<std::string, Timing> timings;  // by the name registered

  bool ReportContext(const Context&) override { return true; }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      Timing& timing = timings[run.run_name.function_name];
      if (run.error_occurred) {
        timing.error = run.error_message;
      } else if (run.run_type == Run::RT_Aggregate) {
        const double seconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        if (run.aggregate_name == "least") timing.leastSeconds = seconds;
        if (run.aggregate_name == "median") timing.medianSeconds = seconds;
      }
    }
  }
};

template <typename F>
void Register(const std::string& name, F run) {
  benchmark::RegisterBenchmark(name.c_str(), run)
      ->Repetitions(repetitions)
      ->MinTime(repetitionSeconds)
      ->UseRealTime()
      ->ComputeStatistics("least", [](const std::vector<double>& times) {
        return *std::min_element(times.begin(), times.end());
      });
}

// The whole show at 12:00:00.00, Enter at the title and the credits; every
// run's counting steps must be those of the model.
void UnpacedShow(benchmark::State& state, std::uint64_t modelSteps) {
  HeadlessHost host;
  host.fixedTime = LocalTime{12, 0, 0, 0};
  for (auto _ : state) {
    keyQueue.Clear();
    keyQueue.Push(enterKey);
    keyQueue.Push(enterKey);
    RunShow(host);
    if (periodClock.countingSteps != modelSteps) {
      const std::string message = "the unpaced show counted " +
                                  std::to_string(periodClock.countingSteps) +
                                  " steps, the model of the show " + std::to_string(modelSteps) +
                                  ": a counting loop was not run as written";
      state.SkipWithError(message.c_str());
      break;
    }
  }
}

// As many dependent single-precision additions as the show has counting
// steps. The step count is hidden from the optimiser, so the loop cannot be
// folded; the additions cannot be reassociated, so they stay one chain, and
// the sum stays in a register.
void CountingFloor(benchmark::State& state, std::uint64_t steps) {
  for (auto _ : state) {
    float value = 0;
    benchmark::DoNotOptimize(steps);
    for (std::uint64_t i = 0; i < steps; ++i) value += 1.0f;
    benchmark::DoNotOptimize(value);
  }
}

struct Frame {
  std::int16_t mode;
  int width, height;  // the window's

  std::size_t Bytes() const { return static_cast<std::size_t>(width * height * 4); }
};
constexpr Frame frames[] = {{12, 640, 480}, {13, 320, 240}};

std::string FrameName(const Frame& frame) {
  return "mode " + std::to_string(frame.mode) + "h";
}

// The presenter drawing every row of the frame, as after a mode change.
void WholeFrame(benchmark::State& state, const Frame& frame) {
  ResetToProgramStart();
  HeadlessHost host;
  SetHost(host);
  SetScreenMode(frame.mode);
  const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(frame.mode));
  for (int y = 0; y < geometry.height; ++y) {
    for (int x = 0; x < geometry.width; ++x)
      StoreAndMarkPixel(x, y, static_cast<std::int16_t>(x ^ y));
  }
  SDL_Window* window =
      SDL_CreateWindow("bench", 0, 0, frame.width, frame.height, SDL_WINDOW_HIDDEN);
  if (!window) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  {
    Presenter presenter(window);
    for (auto _ : state) {
      presenter.Invalidate();
      presenter.PresentIfChanged();
    }
  }
  SDL_DestroyWindow(window);
}

void WindowCopy(benchmark::State& state, const Frame& frame) {
  std::vector<std::uint8_t> from(frame.Bytes(), 1), to(frame.Bytes());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), frame.Bytes());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
}

std::string Milliseconds(const Timing& timing) {
  return Format("%.1f ms", timing.leastSeconds * 1e3) + " (median " +
         Format("%.1f", timing.medianSeconds * 1e3) + ")";
}

std::string Microseconds(const Timing& timing) {
  return Format("%.0f us", timing.leastSeconds * 1e6) + " (median " +
         Format("%.0f", timing.medianSeconds * 1e6) + ")";
}

// Whether every timing in `names` was measured; the first error is one line on stderr.
bool Measured(const std::map<std::string, Timing>& timings,
              std::initializer_list<std::string> names) {
  for (const std::string& name : names) {
    const auto found = timings.find(name);
    const std::string error = found == timings.end() ? "not run" : found->second.error;
    if (!error.empty()) {
      std::fprintf(stderr, "nimbrel_bench: %s: %s\n", name.c_str(), error.c_str());
      return false;
    }
  }
  return true;
}

void MicroTimings() {
  const std::uint64_t modelSteps =
      reference::ShowCountingSteps(reference::ModelShow(reference::ClockReading{12, 0, 0, 0}));
  Register("unpaced show", [=](benchmark::State& state) { UnpacedShow(state, modelSteps); });
  Register("counting floor", [=](benchmark::State& state) { CountingFloor(state, modelSteps); });

  SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  const bool video = SDL_Init(SDL_INIT_VIDEO) == 0;
  if (video) {
    for (const Frame& frame : frames) {
      Register("whole frame " + FrameName(frame),
               [&frame](benchmark::State& state) { WholeFrame(state, frame); });
      Register("memcpy " + FrameName(frame),
               [&frame](benchmark::State& state) { WindowCopy(state, frame); });
    }
  }
  TimingCollector collector;
  benchmark::RunSpecifiedBenchmarks(&collector);
  const std::map<std::string, Timing>& timings = collector.timings;

  if (Measured(timings, {"unpaced show", "counting floor"})) {
    const Timing& show = timings.at("unpaced show");
    const Timing& floor = timings.at("counting floor");
    Row("unpaced show, headless (" + Format("%.1f", static_cast<double>(modelSteps) * 1e-6) +
            " M counting steps checked)",
        Milliseconds(show),
        "counting floor " + Milliseconds(floor) + ": " +
            Format("%.2f", show.leastSeconds / floor.leastSeconds) + "x",
        "at most 2x");
  } else {
    Row("unpaced show, headless", "not measured", "", "at most 2x");
    ++failures;
  }

  if (!video) {
    Row("palette to window pixels", "not measured", SDL_GetError(), "");
    return;
  }
  for (const Frame& frame : frames) {
    const ModeGeometry geometry = GeometryOf(static_cast<ScreenMode>(frame.mode));
    const std::string figure = "whole frame, " + FrameName(frame) + " " +
                               std::to_string(geometry.width) + "x" +
                               std::to_string(geometry.height) + " to " +
                               std::to_string(frame.width) + "x" + std::to_string(frame.height);
    if (!Measured(timings, {"whole frame " + FrameName(frame), "memcpy " + FrameName(frame)})) {
      Row(figure, "not measured", "", "");
      ++failures;
      continue;
    }
    const Timing& draw = timings.at("whole frame " + FrameName(frame));
    const Timing& copy = timings.at("memcpy " + FrameName(frame));
    Row(figure, Microseconds(draw),
        "memcpy of its " + Format("%.0f", static_cast<double>(frame.Bytes()) / 1024) + " KiB " +
            Microseconds(copy) + ": " + Format("%.1f", draw.leastSeconds / copy.leastSeconds) + "x",
        "");
  }
  SDL_Quit();
}

struct PacedRun {
  double wallSeconds, periodSeconds;
  double mostAheadMs, mostBehindMs;  // at the holds, where something is seen or a key read
};

// The headless host held to the period machine's time as the window's show
// thread is, keeping how far from it the show stood at every hold.
class PacedBenchHost final : public HeadlessHost {
 public:
  void AwaitPeriod(std::uint64_t periodNs) override {
    pacer_.Hold(periodNs);
    const double offNs = static_cast<double>(clock.Now() - startNs) - static_cast<double>(periodNs);
    mostBehindNs = std::max(mostBehindNs, offNs);
    mostAheadNs = std::max(mostAheadNs, -offNs);
  }
  std::uint64_t PeriodOfKeystroke(std::uint64_t typedNs) override {
    return pacer_.PeriodAt(typedNs);
  }
  void AwaitKeystroke() override { pacer_.AwaitKeystroke(); }

  SteadyWallClock clock;
  Nanoseconds startNs = clock.Now();
  double mostAheadNs = 0, mostBehindNs = 0;

 private:
  Pacer pacer_{clock};
};

// Runs `scene` held to the period machine's time, from a first hold at 0.
template <typename F>
PacedRun RunPaced(F scene) {
  ResetToProgramStart();
  PacedBenchHost host;
  host.fixedTime = LocalTime{12, 0, 0, 0};
  SetHost(host);
  host.startNs = host.clock.Now();
  host.AwaitPeriod(0);
  scene();
  const double wall = static_cast<double>(host.clock.Now() - host.startNs) * 1e-9;
  return {wall, static_cast<double>(periodClock.periodNs) * 1e-9, host.mostAheadNs * 1e-6,
          host.mostBehindNs * 1e-6};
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
           keyQueue.Push(enterKey, SteadyWallClock().Now());
         });
         WaitForEnter();
         keyboard.join();
       }},
      {"IntroCard 1's delay (3 s) and the change of mode after it",
       [] {
         SetScreenMode(12);
         BusyDelay(600000);
         SetScreenMode(13);
       }},
  };
  for (const auto& scene : scenes) {
    const PacedRun run = RunPaced(scene.scene);
    Row(std::string("pace in ") + scene.name,
        Format("%.4f", run.wallSeconds / run.periodSeconds) + " of period time; at most " +
            Format("%.2f ms", run.mostAheadMs) + " ahead, " + Format("%.2f ms", run.mostBehindMs) +
            " behind where something is seen or a key read",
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
        keyQueue.Push(enterKey, SteadyWallClock().Now());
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
  std::optional<int> status;
  std::optional<rusage> usage;
  try {
    testing::Process run({recorder, "--report", "--time", "12:00:00.00"}, {});
    status = run.WaitFor(std::chrono::seconds(60));
    usage = run.Usage();
  } catch (const std::system_error&) {
  }
  if (status != 0 || !usage) {
    Row("peak RSS of nimbrel-record --report", "not measured", "", "");
    ++failures;
    return;
  }
  Row("peak RSS of nimbrel-record --report", Format("%.1f MB", usage->ru_maxrss / 1024.0), "",
      "at most 64 MB");
}

struct FilmRun {
  double wallSeconds;
  std::uintmax_t bytes;
};

// The whole show at noon filmed into `film`, pinned to the cores `cpus` when
// given; nothing when it failed.
std::optional<FilmRun> FilmShow(const char* recorder, const std::string& film,
                                const std::string& cpus) {
  std::vector<std::string> command;
  if (!cpus.empty()) command = {"taskset", "-c", cpus};
  command.insert(command.end(), {recorder, "--time", "12:00:00.00", "--film", film});
  const Clock::time_point start = Clock::now();
  std::optional<int> status;
  try {
    testing::Process run(command, {});
    status = run.WaitFor(std::chrono::seconds(600));
  } catch (const std::system_error&) {
  }
  const double wall = SecondsSince(start);
  std::error_code error;
  const std::uintmax_t bytes = std::filesystem::file_size(film, error);
  std::filesystem::remove(film, error);
  if (status != 0) return std::nullopt;
  return FilmRun{wall, bytes};
}

// The film's length: the show from the Enter to its end at noon, and the
// title, the credits and the closing line held 2 s each.
double FilmSeconds(const char* recorder) {
  std::optional<int> status;
  const std::filesystem::path report =
      std::filesystem::temp_directory_path() / "nimbrel-bench-report";
  testing::Process::Options options;
  options.out = report;
  testing::Process run({recorder, "--time", "12:00:00.00", "--report"}, options);
  status = run.WaitFor(std::chrono::seconds(60));
  std::FILE* file = std::fopen(report.c_str(), "r");
  double start = 0, length = 0;
  char name[64];
  while (file && std::fscanf(file, "%63s %lf %lf", name, &start, &length) == 3) {
  }
  if (file) std::fclose(file);
  std::filesystem::remove(report);
  return status == 0 ? start + length + 3 * 2 : 0;
}

void Films(const char* recorder) {
  const double filmSeconds = FilmSeconds(recorder);
  const struct {
    const char* name;
    const char* file;
    const char* goal;
  } films[] = {
      {"MP4, H.264 1280x960 60 fps", "nimbrel-bench.mp4", "at most 0.5 on two cores, under 12 MB"},
      {"WebM, VP9 1280x960 60 fps", "nimbrel-bench.webm", ""},
      {"MKV, FFV1 lossless 640x480 60 fps", "nimbrel-bench.mkv", "at most 1.0 on two cores"},
  };
  const unsigned cores = std::thread::hardware_concurrency();
  for (const auto& film : films) {
    const std::string path = (std::filesystem::temp_directory_path() / film.file).string();
    const std::optional<FilmRun> all = FilmShow(recorder, path, "");
    const std::optional<FilmRun> two = FilmShow(recorder, path, "0,1");
    const std::string figure =
        std::string("nimbrel-record --film, the show at noon as ") + film.name;
    if (!all || !two || filmSeconds == 0) {
      Row(figure, "not measured", "", film.goal);
      ++failures;
      continue;
    }
    Row(figure,
        Format("%.2f", all->wallSeconds / filmSeconds) + " on " + std::to_string(cores) +
            " cores, " + Format("%.2f", two->wallSeconds / filmSeconds) + " on two (" +
            Format("%.1f s", two->wallSeconds) + "); " +
            Format("%.1f MB", static_cast<double>(two->bytes) / 1e6),
        "the film's length, " + Format("%.1f s", filmSeconds), film.goal);
  }
}

}  // namespace
}  // namespace nimbrel

int main(int argc, char** argv) {
  using namespace nimbrel;
  benchmark::Initialize(&argc, argv);  // takes the library's own --benchmark_* options
  if (argc == 3 && std::string_view(argv[1]) == "--films") {
    Films(argv[2]);
    return failures == 0 ? 0 : 1;
  }
  if (argc != 2) {
    std::fprintf(stderr,
                 "usage: nimbrel_bench [--benchmark_...] [--films] PATH-OF-NIMBREL-RECORD\n");
    return 2;
  }
  MicroTimings();
  Pace();
  KeyLag();
  RecorderMemory(argv[1]);
  return failures == 0 ? 0 : 1;
}
