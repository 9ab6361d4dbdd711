#include "host/common/show_thread.h"

#include <signal.h>

#include <utility>

#include "host/common/held_signals_thread.h"
#include "show/show.h"

namespace nimbrel {

namespace {

// The show's thread takes no signal sent to the process (a stop, a
// continue, an end, a resize): the threads that read the keys and write
// the frames do. The show waits for a key in std::atomic::wait, a bare
// futex, where the thread sanitizer puts off a handler until the thread
// next calls into the library, which at the title can be never. Faults
// stay its own.
sigset_t SignalsLeftToOtherThreads() {
  sigset_t others;
  sigfillset(&others);
  for (const int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT, SIGPIPE}) {
    sigdelset(&others, fault);
  }
  return others;
}

}  // namespace

ShowThread::ShowThread(Host& host, std::function<void()> ended)
    : thread_(ThreadHoldingSignals(SignalsLeftToOtherThreads(),
                                   [this, &host, ended = std::move(ended)] {
                                     exitStatus_ = RunShow(host);
                                     ended_.store(true, std::memory_order_release);
                                     ended();
                                   })) {}

ShowThread::~ShowThread() {
  if (thread_.joinable()) thread_.join();
}

int ShowThread::Finish() {
  if (thread_.joinable()) thread_.join();
  return exitStatus_;
}

}  // namespace nimbrel
