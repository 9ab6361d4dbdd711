// The signals whose default action ends the process, which the programs
// catch to leave things as they found them (the terminal's settings, the
// recorder's temporary files) before ending by that same signal.
#pragma once

#include <signal.h>

#include <array>

namespace nimbrel {

// All of them but SIGKILL, which cannot be caught, and the real-time
// signals, whose numbers are known only at run time (EndingSignals has
// them). SIGPIPE and SIGXFSZ are among them for a program that has not set
// them ignored; SIGSEGV, SIGBUS, SIGFPE and SIGILL are those of a crash.
inline constexpr std::array endingSignals = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS};

// endingSignals and the real-time signals, as a set.
inline sigset_t EndingSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (const int signal : endingSignals) sigaddset(&signals, signal);
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&signals, signal);
  return signals;
}

}  // namespace nimbrel
