// The show on a thread of its own, held to the period machine's pace
// (PacedHost): what the window and the terminal host share. Each of them
// draws the display and reads the keys on the main thread while the show
// runs; the show never waits for them.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "services/host.h"

namespace nimbrel {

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
