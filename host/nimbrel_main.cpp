// nimbrel: the demo in a window, the terminal it is started from, if any,
// its start-up text mode and a second keyboard; or, with --terminal or when
// no display is named, the demo in that terminal.
#include <csignal>

#include "host/nimbrel_options.h"
#include "host/sdl/window.h"
#include "host/terminal/terminal_host.h"
#include "host/tty/tty.h"

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write to report, not a death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> arguments = nimbrel::ArgumentsOf(argc, argv);
  const nimbrel::NimbrelCommandLine commandLine = nimbrel::ParseNimbrelCommandLine(arguments);
  if (const std::optional<int> status = nimbrel::Conclude(commandLine.outcome, "nimbrel")) {
    return *status;
  }
  nimbrel::Terminal terminal;
  if (commandLine.options.terminal ||
      (!nimbrel::DisplayNamed() && nimbrel::StartedFromTerminal())) {
    return nimbrel::RunInTerminal(terminal, commandLine.options);
  }
  return nimbrel::RunInWindow(terminal, commandLine.options);
}
