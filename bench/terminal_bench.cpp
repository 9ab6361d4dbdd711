// The cost of the show in a terminal: nimbrel --terminal runs the whole show
// in a pseudo-terminal of 160 x 50 cells, with Enter typed twice at the start
// (the first passes the title, the second waits through the show and ends
// the credits), and this program reads everything it writes. It prints, as a
// row of `make bench`'s table, the program's CPU time as a share of one core
// and the bytes written a second over the whole show.
//
//   terminal_bench [--link BYTES_PER_SECOND] [--cell WIDTHxHEIGHT] [-- NIMBREL_ARGUMENTS...]
//
// --link reads no faster than that, as a slow link would: the show must take
// as long as before, with frames dropped. --cell gives the terminal's size in
// pixels as cells of that many pixels (xterm's font is 6x13), which sixel
// pictures need: `terminal_bench --cell 6x13 -- --sixel`.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/table.h"

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

int main(int argc, char** argv) {
  double linkBytesPerSecond = 0;
  int cellWidthPx = 0, cellHeightPx = 0;
  std::vector<std::string> arguments = {NIMBREL_PROGRAM, "--terminal"};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--link") == 0 && i + 1 < argc) {
      linkBytesPerSecond = std::atof(argv[++i]);
    } else if (std::strcmp(argv[i], "--cell") == 0 && i + 1 < argc &&
               std::sscanf(argv[i + 1], "%dx%d", &cellWidthPx, &cellHeightPx) == 2) {
      ++i;
    } else if (std::strcmp(argv[i], "--") == 0) {
      for (++i; i < argc; ++i) arguments.emplace_back(argv[i]);
    } else {
      std::fprintf(stderr,
                   "usage: terminal_bench [--link BYTES_PER_SECOND] [--cell WIDTHxHEIGHT] "
                   "[-- ARGUMENTS...]\n");
      return 2;
    }
  }
  winsize size{};
  size.ws_col = 160;
  size.ws_row = 50;
  size.ws_xpixel = static_cast<unsigned short>(160 * cellWidthPx);
  size.ws_ypixel = static_cast<unsigned short>(50 * cellHeightPx);
  int master = -1;
  const auto start = Clock::now();
  const pid_t child = forkpty(&master, nullptr, nullptr, &size);
  if (child < 0) {
    std::perror("terminal_bench: forkpty");
    return 1;
  }
  if (child == 0) {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    setenv("TERM", "xterm-256color", 1);
    std::vector<char*> childArguments;
    for (std::string& argument : arguments) childArguments.push_back(argument.data());
    childArguments.push_back(nullptr);
    execv(childArguments[0], childArguments.data());
    _exit(127);
  }
  // Typed before the program reads its keys: the terminal keeps them.
  (void)!write(master, "\r\r", 2);
  std::uint64_t bytes = 0;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 1000) < 0) break;
    if (!(ready.revents & (POLLIN | POLLHUP))) continue;
    std::size_t want = buffer.size();
    if (linkBytesPerSecond > 0) want = std::min<std::size_t>(want, 4096);
    const ssize_t count = read(master, buffer.data(), want);
    if (count <= 0) break;  // the program has ended: EIO
    bytes += static_cast<std::uint64_t>(count);
    if (linkBytesPerSecond > 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(count / linkBytesPerSecond));
    }
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  const double wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuSeconds =
      nimbrel::bench::Seconds(usage.ru_utime) + nimbrel::bench::Seconds(usage.ru_stime);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "terminal_bench: nimbrel --terminal ended with status %d\n",
                 WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    return 1;
  }
  const std::string link =
      linkBytesPerSecond > 0
          ? ", read at " + std::to_string(static_cast<long>(linkBytesPerSecond)) + " bytes/s"
          : "";
  using nimbrel::bench::Format;
  nimbrel::bench::Row("terminal, whole show in 160x50 cells" + link,
                      Format("%.3f of a core", cpuSeconds / wallSeconds) + ", " +
                          Format("%.3f MB/s written", bytes / 1e6 / wallSeconds) + " (" +
                          Format("%.1f MB", bytes / 1e6) + ")",
                      "the show's wall time, " + Format("%.1f s", wallSeconds), "");
  return 0;
}
