// Threads that hold signals off from their very first instruction. A thread
// that blocks its signals only once it runs leaves a moment in which a signal
// meant for another thread is taken by it, or sent to it (tgkill) and then
// left pending on it for ever once it blocks that signal: a stop that never
// stops the program. Made with the signals blocked in the thread that makes
// it, a thread inherits them before it starts.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <thread>
#include <utility>

namespace nimbrel {

template <typename Body>
std::thread ThreadHoldingSignals(const sigset_t& held, Body&& body) {
  sigset_t saved;
  pthread_sigmask(SIG_BLOCK, &held, &saved);
  std::thread thread(std::forward<Body>(body));
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  return thread;
}

}  // namespace nimbrel
