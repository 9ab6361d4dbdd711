/*
 * Runs the show on a second thread and hands back its exit status after a join.
 */
#include "host/paced_show.h"

#include <utility>

#include "show/show.h"

namespace nimbrel {

ShowThread::ShowThread(Host& host, std::function<void()> ended)
    : thread_([this, &host, ended = std::move(ended)] {
        exitStatus_ = RunShow(host);
        // Set before ended() is called, so that the thread it wakes finds Ended() true and
        // exitStatus_ already written.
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
