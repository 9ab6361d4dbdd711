// Standard input, output and error kept open from the start, so that no file
// the program opens later is given one of their numbers and passes for
// them: with standard output closed, a terminal opened again for the keys
// would be descriptor 1, the screen.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nimbrel {

// Opens /dev/null as each of the three that is closed. Called first in main.
inline void KeepStandardStreamsOpen() {
  for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
    if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number: this one, as those below it are open.
    const int opened = open("/dev/null", O_RDWR);
    if (opened >= 0 && opened != stream) {
      dup2(opened, stream);
      close(opened);
    }
  }
}

}  // namespace nimbrel
