// How closely the paced show keeps the period machine's time on this host.
//
// IntroCard 1's delay and the pillar generator run paced, as in the window:
// the steady clock and a Pacer, called from a small host at every report of
// the period clock. Each run's counters give its period time and the wall
// time it took divided by it ("measured/period"; 1.00 is exact). The title's
// wait runs paced for a second of period time, and "cpu/wall" is the share of
// a core its polling takes. The unpaced counting step shows what the pace
// costs the recorder, which counts the same period time without holding.
#include <benchmark/benchmark.h>
#include <time.h>

#include <thread>

#include "effects/effects.h"
#include "host/headless/headless.h"
#include "services/pacer.h"
#include "services/services.h"
#include "show/show.h"

namespace nimbrel {
namespace {

double ThreadCpuSeconds() {
  timespec cpu{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
  return static_cast<double>(cpu.tv_sec) + static_cast<double>(cpu.tv_nsec) * 1e-9;
}

// Runs `scene` from program start, held to the period machine's time.
void RunPaced(benchmark::State& state, void (*scene)()) {
  for (auto _ : state) {
    ResetToProgramStart();
    SteadyWallClock clock;
    Pacer pacer(clock);
    HeadlessHost host;
    host.fixedTime = LocalTime{12, 0, 0, 0};
    host.onPeriodElapsed = [&](Nanoseconds periodNs) { pacer.Hold(periodNs); };
    SetHost(host);

    const double cpuStart = ThreadCpuSeconds();
    const Nanoseconds startNs = clock.Now();
    pacer.Hold(0);  // the period clock starts now
    scene();
    pacer.Hold(periodClock.periodNs);  // the work after the last report
    const auto wallNs = static_cast<double>(clock.Now() - startNs);
    const auto periodNs = static_cast<double>(periodClock.periodNs);

    state.SetIterationTime(wallNs * 1e-9);
    state.counters["period_s"] = periodNs * 1e-9;
    state.counters["measured/period"] = wallNs / periodNs;
    state.counters["cpu/wall"] = (ThreadCpuSeconds() - cpuStart) / (wallNs * 1e-9);
  }
}

void IntroCardOnesDelay() {
  BusyDelay(600000);
}

void PillarGeneratorScene() {
  SetScreenMode(13);
  PillarGenerator();
}

// The title's wait, with Enter pressed once a second of period time has gone.
void TitleWait() {
  keyQueue.Clear();
  std::thread keyboard([] {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    keyQueue.Push(enterKey);
  });
  WaitForEnter();
  keyboard.join();
}

BENCHMARK_CAPTURE(RunPaced, IntroCard1Delay, IntroCardOnesDelay)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunPaced, PillarGenerator, PillarGeneratorScene)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(3)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RunPaced, TitleWait, TitleWait)
    ->UseManualTime()
    ->Iterations(1)
    ->Repetitions(2)
    ->Unit(benchmark::kMillisecond);

// One BusyDelay step as the recorder runs it: counted and charged, not held.
void UnpacedCountingStep(benchmark::State& state) {
  ResetToProgramStart();
  HeadlessHost host;
  SetHost(host);
  constexpr double steps = 599'999;
  for (auto _ : state) BusyDelay(600000);
  state.counters["step"] =
      benchmark::Counter(steps * static_cast<double>(state.iterations()),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(UnpacedCountingStep)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nimbrel

BENCHMARK_MAIN();
