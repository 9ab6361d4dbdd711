#include "tools/safe_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "host/common/ending_signals.h"

namespace nimbrel {

namespace {

// The temporary files not yet committed, for the signal handler: it may read
// a path only while its slot is live. The slots change only with the ending
// signals blocked, so a signal sees every file made and none of another's.
enum SlotState : int { freeSlot, claimedSlot, liveSlot };
struct Slot {
  std::atomic<int> state{freeSlot};
  char path[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);
std::array<Slot, 8> registry;

void RemoveTemporaryFilesAndDie(int signal) {
  for (Slot& slot : registry) {
    if (slot.state.load(std::memory_order_acquire) == liveSlot) unlink(slot.path);
  }
  struct sigaction byDefault {};
  byDefault.sa_handler = SIG_DFL;
  sigemptyset(&byDefault.sa_mask);
  sigaction(signal, &byDefault, nullptr);
  sigset_t pending;
  sigemptyset(&pending);
  sigaddset(&pending, signal);
  raise(signal);  // held while the handler runs, then taken with the default action
  sigprocmask(SIG_UNBLOCK, &pending, nullptr);
}

// Holds the ending signals off for its lifetime.
class EndingSignalsHeld {
 public:
  EndingSignalsHeld() {
    const sigset_t held = EndingSignals();
    sigprocmask(SIG_BLOCK, &held, &before_);
  }
  ~EndingSignalsHeld() { sigprocmask(SIG_SETMASK, &before_, nullptr); }
  EndingSignalsHeld(const EndingSignalsHeld&) = delete;
  EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

 private:
  sigset_t before_;
};

// Eight characters from [a-z0-9], from the kernel's random bytes, or from the
// clock when it has none to give.
std::string RandomName() {
  static constexpr std::string_view alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::array<std::uint8_t, 8> bytes{};
  if (getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK) != static_cast<ssize_t>(bytes.size())) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    std::uint64_t mixed = static_cast<std::uint64_t>(now.tv_nsec) * 0x9E3779B97F4A7C15u ^
                          static_cast<std::uint64_t>(getpid());
    for (std::uint8_t& byte : bytes) {
      byte = static_cast<std::uint8_t>(mixed);
      mixed = mixed >> 8 | mixed << 56;
    }
  }
  std::string name;
  for (const std::uint8_t byte : bytes) name += alphabet[byte % alphabet.size()];
  return name;
}

// The temporary file's path: hidden, in the target's folder, and short
// enough for the folder to take whatever name the target has.
std::string TemporaryPath(const std::filesystem::path& target) {
  constexpr std::size_t kept = 200;  // of the target's name, leaving room in 255 bytes
  const std::string name = target.filename().string().substr(0, kept);
  return (target.parent_path() / ("." + name + "." + RandomName() + ".tmp")).string();
}

// What the target holds, when it is something that must not be replaced.
const char* Unreplaceable(mode_t mode) {
  if (S_ISREG(mode) || S_ISLNK(mode)) return nullptr;
  if (S_ISDIR(mode)) return "it is a folder, not a file";
  if (S_ISFIFO(mode)) return "it is a FIFO, not a file";
  if (S_ISSOCK(mode)) return "it is a socket, not a file";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device, not a file";
  return "it is not a file";
}

// The number of the open file that `path` names when it is in this
// process's folder of open files (/proc/self/fd, /proc/thread-self/fd and
// /dev/fd lead there), or -1.
int OwnOpenFile(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name.empty() || name.size() > 9 ||
      !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return -1;
  }
  std::error_code error;
  const std::string folder =
      std::filesystem::canonical(path.parent_path().empty() ? "." : path.parent_path(), error)
          .string();
  const std::string process = "/proc/" + std::to_string(getpid());
  if (error || !folder.starts_with(process + "/") || !folder.ends_with("/fd")) return -1;
  const std::string_view between =
      std::string_view(folder).substr(process.size(), folder.size() - process.size() - 3);
  // PROCESS/fd, or PROCESS/task/THREAD/fd.
  if (!between.empty() &&
      !(between.starts_with("/task/") && between.find('/', 6) == std::string_view::npos)) {
    return -1;
  }
  return std::stoi(name);
}

// The open file the target names, itself or through its link (/dev/stdout
// is a link to /proc/self/fd/1), or -1.
int StreamNamed(const std::filesystem::path& target) {
  if (const int fd = OwnOpenFile(target); fd >= 0) return fd;
  std::error_code error;
  const std::filesystem::path link = std::filesystem::read_symlink(target, error);
  if (error) return -1;
  return OwnOpenFile(link.is_absolute() ? link : target.parent_path() / link);
}

bool InDev(const std::filesystem::path& target) {
  std::error_code error;
  const std::string folder =
      std::filesystem::canonical(target.parent_path().empty() ? "." : target.parent_path(), error)
          .string();
  return !error && (folder == "/dev" || folder.starts_with("/dev/"));
}

// Why the target, as lstat found it, is not to be replaced, or nothing.
const char* Refusal(const std::filesystem::path& target, const struct stat& status) {
  if (const char* why = Unreplaceable(status.st_mode)) return why;
  if (S_ISLNK(status.st_mode) && InDev(target)) return "it is a link in /dev, the system's";
  return nullptr;
}

}  // namespace

FileError::FileError(std::string path, std::string reason)
    : std::runtime_error("cannot write " + path + ": " + reason),
      path_(std::move(path)),
      reason_(std::move(reason)) {}

void RemoveTemporaryFilesOnSignals() {
  const sigset_t signals = EndingSignals();
  for (int signal = 1; signal <= SIGRTMAX; ++signal) {
    if (sigismember(&signals, signal) != 1) continue;
    struct sigaction before {};
    if (sigaction(signal, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = RemoveTemporaryFilesAndDie;
    action.sa_mask = signals;
    sigaction(signal, &action, nullptr);
  }
}

void SafeFile::CheckTarget(const std::filesystem::path& target) {
  if (StreamNamed(target) >= 0) return;
  struct stat status {};
  if (lstat(target.c_str(), &status) == 0) {
    if (const char* why = Refusal(target, status)) throw FileError(target.string(), why);
  } else if (errno != ENOENT) {
    throw FileError(target.string(), std::strerror(errno));
  }
}

SafeFile::SafeFile(std::filesystem::path target) : target_(std::move(target)) {
  buffer_.reserve(64 * 1024);
  if (const int stream = StreamNamed(target_); stream >= 0) {
    stream_ = true;
    const int flags = fcntl(stream, F_GETFL);
    if (flags < 0) FailWithErrno(errno);
    if ((flags & O_ACCMODE) == O_RDONLY) Fail("it is open for reading only");
    fd_ = fcntl(stream, F_DUPFD_CLOEXEC, 3);
    if (fd_ < 0) FailWithErrno(errno);
    return;
  }
  struct stat status {};
  if (lstat(target_.c_str(), &status) == 0) {
    if (const char* why = Refusal(target_, status)) Fail(why);
  } else if (errno != ENOENT) {
    FailWithErrno(errno);
  }
  for (int attempt = 0; fd_ < 0; ++attempt) {
    std::string temporary = TemporaryPath(target_);
    if (temporary.size() >= PATH_MAX) FailWithErrno(ENAMETOOLONG);
    const EndingSignalsHeld held;
    int slot = 0;
    for (int expected = freeSlot;
         !registry[slot].state.compare_exchange_strong(expected, claimedSlot);
         expected = freeSlot) {
      if (++slot == static_cast<int>(registry.size())) Fail("too many files open at once");
    }
    const int fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0666);  // the permissions a new file normally gets
    const int openError = errno;
    if (fd < 0) {
      registry[slot].state.store(freeSlot, std::memory_order_release);
      // A name already taken, by chance or by design, is passed over.
      if (openError == EEXIST && attempt < 100) continue;
      FailWithErrno(openError);
    }
    std::memcpy(registry[slot].path, temporary.c_str(), temporary.size() + 1);
    registry[slot].state.store(liveSlot, std::memory_order_release);
    fd_ = fd;
    slot_ = slot;
    temporary_ = std::move(temporary);
  }
}

SafeFile::~SafeFile() {
  Discard();
}

bool SafeFile::Write(const void* bytes, std::size_t size) noexcept {
  if (writeError_ != 0 || fd_ < 0) return false;
  const auto* from = static_cast<const std::byte*>(bytes);
  while (size > 0) {
    if (buffer_.size() == buffer_.capacity() && !Flush()) return false;
    const std::size_t taken = std::min(size, buffer_.capacity() - buffer_.size());
    buffer_.insert(buffer_.end(), from, from + taken);
    from += taken;
    size -= taken;
  }
  return true;
}

bool SafeFile::WriteAt(const void* bytes, std::size_t size, std::uint64_t offset) noexcept {
  if (writeError_ != 0 || fd_ < 0 || !Flush()) return false;
  const auto* from = static_cast<const std::byte*>(bytes);
  while (size > 0 && writeError_ == 0) {
    const ssize_t written = pwrite(fd_, from, size, static_cast<off_t>(offset));
    if (written >= 0) {
      from += written;
      size -= static_cast<std::size_t>(written);
      offset += static_cast<std::uint64_t>(written);
    } else if (errno != EINTR) {
      writeError_ = errno;
    }
  }
  return writeError_ == 0;
}

std::int64_t SafeFile::ReadAt(void* bytes, std::size_t size, std::uint64_t offset) noexcept {
  if (fd_ < 0 || !Flush()) return -1;
  ssize_t read = 0;
  do {
    read = pread(fd_, bytes, size, static_cast<off_t>(offset));
  } while (read < 0 && errno == EINTR);
  return read;
}

bool SafeFile::Flush() noexcept {
  std::size_t done = 0;
  while (done < buffer_.size() && writeError_ == 0) {
    const ssize_t written = write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (written >= 0) {
      done += static_cast<std::size_t>(written);
    } else if (errno != EINTR) {
      writeError_ = errno;
    }
  }
  buffer_.clear();
  return writeError_ == 0;
}

void SafeFile::Commit() {
  if (fd_ < 0) Fail("the file is already finished");
  if (!Flush()) FailWithErrno(writeError_);
  if (stream_) {
    const int closed = close(fd_);
    fd_ = -1;
    if (closed != 0) FailWithErrno(errno);
    return;
  }
  KeepModeAndOwner();
  // On the disk before it takes the target's name, so that even a crash
  // leaves the old file or the new one, whole.
  if (fsync(fd_) != 0) FailWithErrno(errno);
  const int closed = close(fd_);
  fd_ = -1;
  if (closed != 0) FailWithErrno(errno);
  struct stat status {};
  if (lstat(target_.c_str(), &status) == 0) {
    if (const char* why = Refusal(target_, status)) Fail(why);
  }
  const EndingSignalsHeld held;
  if (rename(temporary_.c_str(), target_.c_str()) != 0) FailWithErrno(errno);
  registry[slot_].state.store(freeSlot, std::memory_order_release);
  slot_ = -1;
  temporary_.clear();
}

void SafeFile::KeepModeAndOwner() {
  struct stat replaced {};
  if (lstat(target_.c_str(), &replaced) != 0 || !S_ISREG(replaced.st_mode)) return;
  // The owner first, as a change of owner clears the set-user-ID bits; one
  // this user may not give the file (EPERM) is left as it is.
  if (fchown(fd_, replaced.st_uid, replaced.st_gid) != 0 && errno != EPERM) FailWithErrno(errno);
  if (fchmod(fd_, replaced.st_mode & 07777) != 0) FailWithErrno(errno);
}

void SafeFile::Discard() noexcept {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (slot_ < 0) return;
  const EndingSignalsHeld held;
  unlink(temporary_.c_str());
  registry[slot_].state.store(freeSlot, std::memory_order_release);
  slot_ = -1;
  temporary_.clear();
}

void SafeFile::Fail(std::string_view why) {
  if (writeError_ != 0) FailWithErrno(writeError_);
  Discard();
  throw FileError(target_.string(), std::string(why));
}

void SafeFile::FailWithErrno(int error) {
  Discard();
  throw FileError(target_.string(), std::strerror(error));
}

}  // namespace nimbrel
