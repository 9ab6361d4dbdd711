// The recorder's files under a signal: a child process holds several files
// open at once, as the recorder holds its film while it writes a scene's
// picture, and is ended by a signal while it waits; every temporary file goes
// with it, and only what was committed stays.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/support/scratch.h"
#include "tools/safe_file.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// Waits up to 30 s for a byte from the child; false if none came.
bool ChildReady(int fd) {
  pollfd ready{fd, POLLIN, 0};
  char byte = 0;
  return poll(&ready, 1, 30'000) == 1 && read(fd, &byte, 1) == 1;
}

// In the child: opens the files in order, commits those named, says so
// through `readyFd` and waits for the signal. Never returns.
[[noreturn]] void HoldFilesOpen(const fs::path& folder, const std::vector<std::string>& names,
                                const std::set<std::string>& committed, int readyFd) {
  RemoveTemporaryFilesOnSignals();
  std::vector<std::unique_ptr<SafeFile>> files;
  for (const std::string& name : names) {
    files.push_back(std::make_unique<SafeFile>(folder / name));
    files.back()->Write("bytes", 5);
    if (committed.contains(name)) files.back()->Commit();
  }
  if (write(readyFd, "r", 1) != 1) _exit(3);
  for (;;) pause();
}

TEST(SafeFileSignals, EndingSignalRemovesEveryLiveTemporaryFile) {
  const struct {
    const char* name;
    std::vector<std::string> files;
    std::set<std::string> committed;
  } cases[] = {
      {"a picture while the film is open", {"film.gif", "01-title.png"}, {}},
      {"after a committed picture", {"film.gif", "01-title.png", "02-card1.png"}, {"01-title.png"}},
  };
  for (const int signal : {SIGINT, SIGTERM}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(strsignal(signal)) + ": " + c.name);
      testing::ScratchFolder scratch;
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      const pid_t child = fork();
      ASSERT_GE(child, 0) << std::strerror(errno);
      if (child == 0) {
        close(ready[0]);
        try {
          HoldFilesOpen(scratch.Path(), c.files, c.committed, ready[1]);
        } catch (...) {
          _exit(4);
        }
      }
      close(ready[1]);
      const bool held = ChildReady(ready[0]);
      close(ready[0]);
      // Every file is there, committed or still temporary.
      if (held) {
        EXPECT_EQ(testing::Listing(scratch.Path()).size(), c.files.size());
      }
      kill(child, signal);
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(held) << "the child did not hold its files open";
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "status " << status;
      EXPECT_EQ(testing::Listing(scratch.Path()), c.committed);
    }
  }
}

}  // namespace
}  // namespace nimbrel
