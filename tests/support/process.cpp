/*
 * Starts child programs with posix_spawnp and follows them until they end. Spawn turns the options
 * into file actions, signal settings and an environment, and returns a PID that the caller must
 * wait for. Process owns one such child: its output goes to two files or to a terminal, WaitFor
 * polls for the end and stores the status, and the destructor kills and reaps a child that is
 * still running.
 */
#include "tests/support/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>
#include <system_error>
#include <thread>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace nimbrel::testing {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// This process's environment with `changes` made.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view text(*entry);
    // Inherited entries whose name is to change are dropped here, so that no name appears twice
    // once the new values are added.
    if (!changes.contains(std::string(text.substr(0, text.find('='))))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : changes) {
    // An empty value removes the variable: with A set to 1 and B to an empty text, the child gets
    // A=1 and no B.
    if (!value.empty()) entries.push_back(name + "=" + value);
  }
  return entries;
}

// The null-terminated array that the spawn call expects. The pointers lead into `texts`, which
// must stay alive and unchanged while they are used.
std::vector<char*> Pointers(std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  for (std::string& text : texts) pointers.push_back(text.data());
  pointers.push_back(nullptr);
  return pointers;
}

// Whatever the child cannot have stays this process's: every descriptor is
// close-on-exec here but those the file actions give it.
class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  // A copy would destroy the same file actions twice.
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  // `fd` as `target`, or /dev/null opened with `flags` when fd is -1.
  void Stream(int fd, int target, int flags) {
    if (fd >= 0) {
      posix_spawn_file_actions_adddup2(&actions_, fd, target);
    } else {
      posix_spawn_file_actions_addopen(&actions_, target, "/dev/null", flags, 0);
    }
  }
  // A terminal opened by name in the child's new session becomes its
  // controlling terminal; a copy of a descriptor would not.
  void Terminal(const std::string& path) {
    // Opened for reading and writing because the same descriptor then serves as output and error
    // too; it must be open before the copies are made.
    posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, path.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions_, STDIN_FILENO, STDERR_FILENO);
  }
  // The same number: the copy clears close-on-exec.
  void Keep(int fd) { posix_spawn_file_actions_adddup2(&actions_, fd, fd); }

  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

int OpenForWriting(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "open " + path.string());
  return fd;
}

}  // namespace

pid_t Spawn(const std::vector<std::string>& arguments, const SpawnOptions& options) {
  SpawnActions actions;
  char terminal[PATH_MAX];
  // Without a new session, or when the input is no terminal, the three streams are set one by one.
  // In the terminal case `out` and `err` are not looked at.
  if (options.session && options.in >= 0 && ttyname_r(options.in, terminal, sizeof terminal) == 0) {
    actions.Terminal(terminal);
  } else {
    actions.Stream(options.in, STDIN_FILENO, O_RDONLY);
    actions.Stream(options.out, STDOUT_FILENO, O_WRONLY);
    actions.Stream(options.err, STDERR_FILENO, O_WRONLY);
  }
  if (options.keepFd >= 0) actions.Keep(options.keepFd);

  // As from a shell: no signal ignored or held because this process had it so.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setsigmask(&attributes, &none);
  // The signal sets stored above take effect only with their flags set here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK |
                                            (options.session ? POSIX_SPAWN_SETSID : 0));

  // Copies, because the argument arrays need writable characters; they live until the spawn call
  // has returned.
  std::vector<std::string> argumentTexts = arguments,
                           environment = EnvironmentWith(options.environment);
  const std::vector<char*> argv = Pointers(argumentTexts), envp = Pointers(environment);
  pid_t pid = -1;
  // The error number is the return value, not errno. A program name without a slash is looked up
  // in PATH.
  const int spawned =
      posix_spawnp(&pid, argv[0], actions.get(), &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    throw std::system_error(spawned, std::generic_category(), "cannot start " + arguments.at(0));
  }
  return pid;
}

Process::Process(const std::vector<std::string>& arguments, const Options& options) {
  SpawnOptions spawn;
  spawn.environment = options.environment;
  spawn.keepFd = options.keepFd;
  if (options.terminalFd >= 0) {
    // One terminal serves all three streams, so the output paths are not opened.
    spawn.in = spawn.out = spawn.err = options.terminalFd;
    spawn.session = true;
    pid_ = Spawn(arguments, spawn);
    return;
  }
  spawn.out = OpenForWriting(options.out);
  try {
    spawn.err = OpenForWriting(options.err);
    pid_ = Spawn(arguments, spawn);
  } catch (...) {
    // Plain descriptors have no owner to close them, and a failure can come before or after the
    // second file is opened.
    close(spawn.out);
    if (spawn.err >= 0) close(spawn.err);
    throw;
  }
  // The child has its own copies by now, and keeping these would use up descriptors with each
  // process started.
  close(spawn.out);
  close(spawn.err);
}

Process::~Process() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  // Reaping keeps the killed child from staying behind as a zombie; a wait interrupted by a signal
  // is taken up again.
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::optional<int> Process::WaitFor(Clock::duration timeout) {
  const auto deadline = Clock::now() + timeout;
  // Once stored, the status is returned at once by later calls. The child is asked before the
  // clock is, so even a zero timeout notices one that has already ended.
  while (!status_) {
    int status = 0;
    rusage usage{};
    const pid_t waited = wait4(pid_, &status, WNOHANG, &usage);
    if (waited == pid_) {
      // As a shell reports it: exit code 3 gives 3, death by SIGKILL (9) gives 137.
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      usage_ = usage;
    } else if (waited < 0 && errno != EINTR) {
      // Not this process's child any more (reaped elsewhere): its PID may
      // be another's now, so it is never signalled again.
      status_ = -1;
    } else if (Clock::now() >= deadline) {
      // The result stays empty on a timeout and the child runs on, so the caller may wait again.
      break;
    } else {
      std::this_thread::sleep_for(5ms);
    }
  }
  return status_;
}

void Process::Signal(int signalNumber) {
  // An ended child keeps its PID until it is reaped, so a signal sent before that cannot reach
  // another process.
  if (running()) kill(pid_, signalNumber);
}

}  // namespace nimbrel::testing
