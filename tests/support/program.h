// Runs a built program the way a shell would, without one: the arguments are
// handed over as they are, stdin is /dev/null, and stdout and stderr are
// caught whole.
#pragma once

#include <string>
#include <vector>

namespace nimbrel::testing {

struct ProgramRun {
  int exitStatus = -1;  // -1 when the program was killed by a signal
  int signal = 0;       // the signal that killed it, or 0
  std::string out, err;
};

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments);

// nimbrel-record as built with the tests.
ProgramRun RunRecorder(const std::vector<std::string>& arguments);

}  // namespace nimbrel::testing
