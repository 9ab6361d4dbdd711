// nimbrel: the demo in a window. The terminal it is started from, if any, is
// its start-up text mode and a second keyboard.
#include <csignal>

#include "host/nimbrel_options.h"
#include "host/sdl/window.h"
#include "host/terminal.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write to report, not a death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> arguments = nimbrel::ArgumentsOf(argc, argv);
  const nimbrel::NimbrelCommandLine commandLine = nimbrel::ParseNimbrelCommandLine(arguments);
  if (const std::optional<int> status = nimbrel::Conclude(commandLine.outcome, "nimbrel")) {
    return *status;
  }
  nimbrel::Terminal terminal;
  return nimbrel::RunInWindow(terminal, commandLine.options);
}
