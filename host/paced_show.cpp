#include "host/paced_show.h"

#include <utility>

#include "host/local_time.h"
#include "show/show.h"

namespace nimbrel {

PacedHost::PacedHost(const NimbrelOptions& options, WallClock& clock)
    : time_(options.time), speed_(options.speed), pacer_(clock) {}

LocalTime PacedHost::ReadLocalTime() {
  return FixedOrMachineLocalTime(time_);
}

// At --speed X the period machine's time passes X times as fast.
void PacedHost::PeriodElapsed(std::uint64_t periodNs) {
  pacer_.Hold(speed_ == 1 ? periodNs
                          : static_cast<Nanoseconds>(static_cast<double>(periodNs) / speed_));
}

ShowThread::ShowThread(Host& host, std::function<void()> ended)
    : thread_([this, &host, ended = std::move(ended)] {
        exitStatus_ = RunShow(host);
        ended_.store(true, std::memory_order_release);
        ended();
      }) {}

ShowThread::~ShowThread() {
  if (thread_.joinable()) thread_.join();
}

int ShowThread::Finish() {
  if (thread_.joinable()) thread_.join();
  return exitStatus_;
}

}  // namespace nimbrel
