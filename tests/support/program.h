// Runs a built program the way a shell would, without one: the arguments are
// handed over as they are, stdin is /dev/null, the signals are at their
// default actions, and stdout and stderr are caught whole.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace nimbrel::testing {

struct ProgramRun {
  int exitStatus = -1;  // -1 when the program was killed by a signal
  int signal = 0;       // the signal that killed it, or 0
  std::string out, err;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// A program started and not yet waited for, for tests that run several at
// once or signal one.
struct StartedProgram {
  pid_t pid = -1;
  int outFd = -1, errFd = -1;  // the caught streams; -1 when not caught
};

// stdoutFd, when not -1, is the program's stdout instead of a caught pipe.
StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            int stdoutFd = -1);

// Reads what the program writes until it ends; a program still running at
// the timeout is killed with SIGKILL, and the test fails.
ProgramRun FinishProgram(StartedProgram& started,
                         std::chrono::seconds timeout = std::chrono::seconds(120));

// Whether the process is stopped now (state T), by a signal or job control.
bool IsStopped(pid_t pid);

// nimbrel-record as built with the tests.
ProgramRun RunRecorder(const std::vector<std::string>& arguments);
StartedProgram StartRecorder(const std::vector<std::string>& arguments, int stdoutFd = -1);

}  // namespace nimbrel::testing
