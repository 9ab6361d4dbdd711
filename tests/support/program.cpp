/*
 * Runs a program with its output caught through pipes, in two halves that can be used apart: the
 * start makes the pipes and spawns, the finish drains them and then reaps the child. End of file
 * on the pipes is what tells that the output is complete, so the write ends must not stay open in
 * this process. The finish clears the handle it is given, so each start is finished once.
 */
#include "tests/support/program.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <stdexcept>
#include <system_error>

#include "tests/support/process.h"
#include "tests/support/scratch.h"

namespace nimbrel::testing {

namespace {

[[noreturn]] void Fail(const std::string& what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Reads both pipes to their ends, whichever has something, so that neither
// can fill up and stall the program, and closes them; false when the deadline
// came first.
bool ReadBoth(int outFd, int errFd, std::string& out, std::string& err,
              std::chrono::steady_clock::time_point deadline) {
  // poll skips negative descriptors and gives them revents 0, so a stream that is not caught, or
  // already closed, can keep its place here.
  pollfd fds[2] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open = (outFd >= 0) + (errFd >= 0);
  while (open > 0) {
    const auto leftMs = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Also keeps a negative timeout from poll, which would wait without limit. Less than a whole
    // millisecond left counts as none.
    if (leftMs.count() <= 0) {
      for (const pollfd& fd : fds) {
        if (fd.fd >= 0) close(fd.fd);
      }
      return false;
    }
    if (poll(fds, 2, static_cast<int>(leftMs.count())) < 0) {
      if (errno == EINTR) continue;
      Fail("poll");
    }
    for (int i = 0; i < 2; ++i) {
      // Any event leads to a read, not just POLLIN: a hang-up without data is seen as a read of 0
      // bytes.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      } else {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      }
    }
  }
  return true;
}

}  // namespace

StartedProgram StartProgram(const std::string& program, const std::vector<std::string>& arguments,
                            int stdoutFd) {
  int outPipe[2] = {-1, -1}, errPipe[2];
  // Close-on-exec, so that another program started meanwhile does not hold a write end and delay
  // the end of file.
  if ((stdoutFd < 0 && pipe2(outPipe, O_CLOEXEC) != 0) || pipe2(errPipe, O_CLOEXEC) != 0) {
    Fail("pipe2");
  }

  std::vector<std::string> argv{program};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  SpawnOptions options;
  options.out = stdoutFd < 0 ? outPipe[1] : stdoutFd;
  options.err = errPipe[1];
  StartedProgram started;
  try {
    started.pid = Spawn(argv, options);
  } catch (...) {
    for (const int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
      if (fd >= 0) close(fd);
    }
    throw;
  }
  // The child has its own copies now; with these left open, the reads would never reach end of
  // file.
  if (stdoutFd < 0) close(outPipe[1]);
  close(errPipe[1]);
  started.outFd = outPipe[0];
  started.errFd = errPipe[0];
  return started;
}

ProgramRun FinishProgram(StartedProgram& started, std::chrono::seconds timeout) {
  ProgramRun run;
  if (!ReadBoth(started.outFd, started.errFd, run.out, run.err,
                std::chrono::steady_clock::now() + timeout)) {
    ADD_FAILURE() << "the program did not end within " << timeout.count() << " s; killed";
    // Not yet waited for, so the PID is still this child's.
    kill(started.pid, SIGKILL);
  }
  int status = 0;
  while (waitpid(started.pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid");
  }
  started = {};
  if (WIFEXITED(status)) run.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  return run;
}

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& arguments) {
  StartedProgram started = StartProgram(program, arguments);
  return FinishProgram(started);
}

bool IsStopped(pid_t pid) {
  // The state follows the name, which is in parentheses and may hold any.
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t name = stat.rfind(')');
  // For "7 (a) b) T 1" the last parenthesis is the one after b, and ") T" matches. An empty text,
  // from a process already gone, gives false.
  return name != std::string::npos && stat.compare(name, 3, ") T") == 0;
}

ProgramRun RunRecorder(const std::vector<std::string>& arguments) {
  return RunProgram(NIMBREL_RECORD_PROGRAM, arguments);
}

StartedProgram StartRecorder(const std::vector<std::string>& arguments, int stdoutFd) {
  return StartProgram(NIMBREL_RECORD_PROGRAM, arguments, stdoutFd);
}

}  // namespace nimbrel::testing
