#include "tests/e2e/support/process.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <system_error>
#include <vector>

#include "tests/support/scratch.h"

namespace nimbrel::testing {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Output(const std::string& command, int* status) {
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return {};
  std::string output;
  char buffer[65536];
  for (std::size_t count; (count = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, count);
  }
  const int result = pclose(pipe);
  if (status) *status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
  return output;
}

std::string Trimmed(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

std::string ThreadStates(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::string states;
  std::error_code error;
  for (const std::filesystem::directory_entry& task :
       std::filesystem::directory_iterator(tasks, error)) {
    states += task.path().filename().string() + ":";
    std::istringstream status(ReadFile(task.path() / "status"));
    for (std::string line; std::getline(status, line);) {
      for (const char* field : {"State:", "SigPnd:", "ShdPnd:", "SigBlk:", "SigCgt:"}) {
        if (line.starts_with(field)) states += " " + line;
      }
    }
    states += " wchan: " + ReadFile(task.path() / "wchan") + "\n";
  }
  return states;
}

// Xvfb resets when its last client leaves, and a reset drops every connection
// it has accepted and not yet set up: a client that connects just as another
// leaves (the program starting while a test's xdotool polls for its window,
// openbox while xprop looks for it) is refused ("connection reset by peer").
// -noreset keeps one server generation for the server's whole life.
std::optional<XServer> StartXvfb(const std::string& screen, const std::filesystem::path& log) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  Process::Options options;
  options.keepFd = fds[1];
  options.err = log;
  XServer server;
  server.process = std::make_unique<Process>(
      std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", screen,
                               "-nolisten", "tcp", "-noreset"},
      options);
  close(fds[1]);
  // Written once the server takes clients.
  std::string number;
  pollfd ready{fds[0], POLLIN, 0};
  char c;
  while (poll(&ready, 1, 20000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) return std::nullopt;
  server.display = ":" + number;
  return server;
}

}  // namespace nimbrel::testing
