// The terminal's own file, opened afresh so that writes to it wait with a
// deadline: through the folder of open files, and without it (no /proc) by
// the terminal's name.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "host/tty/tty.h"

namespace nimbrel {
namespace {

TEST(OpenTerminalOfItsOwn, OpensTheSameTerminalNotBlockingWithOrWithoutProc) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  struct stat terminal {};
  ASSERT_EQ(fstat(slave, &terminal), 0);
  const struct {
    const char* name;
    int stream;
    const char* openFilesFolder;
    bool ownFile;  // a file of its own; else the stream itself
  } cases[] = {
      {"through /proc/self/fd", slave, "/proc/self/fd", true},
      {"with no folder of open files", slave, "/nonexistent/fd", true},
      {"a pipe is no terminal", pipeFds[1], "/proc/self/fd", false},
      {"a pipe with no folder of open files", pipeFds[1], "/nonexistent/fd", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = OpenTerminalOfItsOwn(c.stream, O_WRONLY, c.openFilesFolder);
    if (!c.ownFile) {
      EXPECT_EQ(fd, c.stream);
      continue;
    }
    ASSERT_NE(fd, c.stream);
    ASSERT_GE(fd, 0);
    struct stat opened {};
    ASSERT_EQ(fstat(fd, &opened), 0);
    EXPECT_EQ(opened.st_rdev, terminal.st_rdev) << "another terminal";
    const int flags = fcntl(fd, F_GETFL);
    EXPECT_NE(flags & O_NONBLOCK, 0) << "blocks";
    EXPECT_EQ(flags & O_ACCMODE, O_WRONLY);
    EXPECT_EQ(fcntl(c.stream, F_GETFL) & O_NONBLOCK, 0) << "the shared file's flags changed";
    close(fd);
  }
  for (const int fd : {master, slave, pipeFds[0], pipeFds[1]}) close(fd);
}

}  // namespace
}  // namespace nimbrel
