// nimbrel: the demo in a window, the terminal it is started from, if any,
// its start-up text mode and a second keyboard; or, with --terminal, when no
// display is named or when the one named cannot be reached, the demo in that
// terminal.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <variant>

#include "host/common/environment.h"
#include "host/common/nimbrel_options.h"
#include "host/sdl/window.h"
#include "host/terminal/terminal_host.h"
#include "host/tty/tty.h"

namespace {

// DISPLAY, WAYLAND_DISPLAY or SDL_VIDEODRIVER set and not empty.
bool DisplayNamed() {
  return !nimbrel::EnvironmentValue("DISPLAY").empty() ||
         !nimbrel::EnvironmentValue("WAYLAND_DISPLAY").empty() ||
         !nimbrel::EnvironmentValue("SDL_VIDEODRIVER").empty();
}

bool StartedFromTerminal() {
  return isatty(STDIN_FILENO) == 1 && isatty(STDOUT_FILENO) == 1;
}

}  // namespace

int main(int argc, char** argv) {
  // A closed pipe on standard output is a failed write to report, not a death.
  std::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string_view> arguments = nimbrel::ArgumentsOf(argc, argv);
  const nimbrel::NimbrelCommandLine commandLine = nimbrel::ParseNimbrelCommandLine(arguments);
  if (const std::optional<int> status = nimbrel::Conclude(commandLine.outcome, "nimbrel")) {
    return *status;
  }
  const nimbrel::NimbrelOptions& options = commandLine.options;
  nimbrel::Terminal terminal;
  if (options.terminal || (!DisplayNamed() && StartedFromTerminal())) {
    return nimbrel::RunInTerminal(terminal, options);
  }
  const std::variant<int, nimbrel::NoDisplay> windowRun = nimbrel::RunInWindow(terminal, options);
  if (const int* status = std::get_if<int>(&windowRun)) return *status;
  // A display named but not to be had (a login over SSH whose X forwarding
  // is gone): the terminal shows the demo, as with none named.
  if (StartedFromTerminal()) return nimbrel::RunInTerminal(terminal, options);
  std::fprintf(stderr, "nimbrel: cannot open the window: %s\n",
               std::get<nimbrel::NoDisplay>(windowRun).reason.c_str());
  return 1;
}
