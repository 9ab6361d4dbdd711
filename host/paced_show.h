// The show on a thread of its own, held to the period machine's pace: what the
// window and the terminal host share. Each of them draws the display and reads
// the keys on the main thread while the show runs; the show never waits for
// them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <thread>

#include "host/nimbrel_options.h"
#include "services/host.h"
#include "services/pacer.h"

namespace nimbrel {

// The services' host of a paced show: the time of day is --time's, or the
// machine's, and the show's thread is held to the period machine's pace
// times --speed where it can be seen, and sleeps where only a keystroke can
// change what it does next. Keystrokes are pushed with the time they were
// typed at on `clock`. What a change of the screen means is the drawing
// host's.
class PacedHost : public Host {
 public:
  PacedHost(const NimbrelOptions& options, WallClock& clock);

  LocalTime ReadLocalTime() override;
  void PeriodElapsed(std::uint64_t) override {}
  void AwaitPeriod(std::uint64_t periodNs) override { pacer_.Hold(periodNs); }
  std::uint64_t PeriodOfKeystroke(std::uint64_t typedNs) override {
    return pacer_.PeriodAt(typedNs);
  }
  void AwaitKeystroke() override { pacer_.AwaitKeystroke(); }

 private:
  std::optional<LocalTime> time_;
  Pacer pacer_;
};

// Runs the show (RunShow) on `host` on a thread of its own from its
// construction. `ended` is called on that thread once the program has ended,
// to wake the thread that waits for it.
class ShowThread {
 public:
  ShowThread(Host& host, std::function<void()> ended);
  ~ShowThread();  // waits for the end
  ShowThread(const ShowThread&) = delete;
  ShowThread& operator=(const ShowThread&) = delete;

  bool Ended() const { return ended_.load(std::memory_order_acquire); }
  // Waits for the end; the program's exit status.
  int Finish();

 private:
  int exitStatus_ = 0;  // written by the show's thread before ended_
  std::atomic<bool> ended_{false};
  std::thread thread_;
};

}  // namespace nimbrel
