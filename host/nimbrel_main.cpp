// nimbrel: the demo in a window, the terminal it is started from, if any,
// its start-up text mode and a second keyboard; or, with --terminal, when no
// display is named or when the one named cannot be reached, the demo in that
// terminal.
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>
#include <variant>

#include "host/common/environment.h"
#include "host/common/nimbrel_options.h"
#include "host/common/standard_streams.h"
#include "host/sdl/window.h"
#include "host/terminal/terminal_host.h"
#include "host/tty/tty.h"
#include "host/wayland/wayland_window.h"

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

// What ends the program when an exception is not caught: thread creation
// or an allocation failing under a memory limit (ulimit -v). One line and
// status 1, the terminal given back, instead of an abort and a core dump.
[[noreturn]] void EndForUncaughtException() {
  nimbrel::Terminal::RestoreModes();
  const char* reason = "an exception no part of it caught";
  try {
    if (const std::exception_ptr exception = std::current_exception()) {
      std::rethrow_exception(exception);
    }
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
  } catch (const std::exception& exception) {
    reason = exception.what();
  } catch (...) {
  }
  std::fprintf(stderr, "nimbrel: cannot go on: %s\n", reason);
  std::_Exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  nimbrel::KeepStandardStreamsOpen();
  std::set_terminate(EndForUncaughtException);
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
  // Where SDL would take Wayland, a window of our own, with no GL; SDL's
  // where that cannot be had.
  if (nimbrel::WaylandBeforeX11(nimbrel::EnvironmentValue("SDL_VIDEODRIVER"),
                                nimbrel::EnvironmentValue("DISPLAY"))) {
    if (const std::optional<int> status = nimbrel::RunInWaylandWindow(terminal, options)) {
      return *status;
    }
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
