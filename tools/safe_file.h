// Files that appear whole or not at all, and never through someone else's
// name.
//
// A SafeFile is written into a temporary file of its own, made in the target's
// folder under a fresh random name with O_CREAT | O_EXCL | O_NOFOLLOW, so no
// symlink or file already there is ever opened. Commit flushes it to the disk
// and renames it over the target, which may be missing, a regular file or a
// symlink (the link itself is replaced, never what it points to); a folder, a
// device, a FIFO or a socket at the target is refused. A file replaced keeps
// its permissions, and its owner and group where this user may give them.
// A link in /dev is the system's and is refused. A target that names one of
// the process's open files (/dev/stdout, /dev/fd/N, /proc/self/fd/N) is
// written straight to that file, a pipe or a terminal as often as not, with
// no temporary file. Without Commit the temporary file is removed, and
// RemoveTemporaryFilesOnSignals makes every signal that ends the process
// remove it too.
//
// Every failure is a FileError naming the path and the reason, the system's
// own where there is one; its message is one line, "cannot write PATH: REASON".
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace nimbrel {

class FileError : public std::runtime_error {
 public:
  FileError(std::string path, std::string reason);
  const std::string& Path() const { return path_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::string path_, reason_;
};

// Until the program ends, every signal whose default action ends the process
// (SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, the real-time
// signals and the others) removes every temporary file of a SafeFile not yet
// committed, then ends the process by that signal as its default action
// does. A signal ignored when this is called stays ignored.
void RemoveTemporaryFilesOnSignals();

class SafeFile {
 public:
  // Checks the target and makes the temporary file beside it.
  explicit SafeFile(std::filesystem::path target);

  // Throws the FileError that SafeFile(target) would for what is at the
  // target now, making nothing: for checking every target before any is
  // begun.
  static void CheckTarget(const std::filesystem::path& target);
  ~SafeFile();

  SafeFile(const SafeFile&) = delete;
  SafeFile& operator=(const SafeFile&) = delete;

  // Adds bytes to the file. False once a write has failed; the failure is
  // kept for Commit and Fail to report.
  bool Write(const void* bytes, std::size_t size) noexcept;

  // The same at a place of the file's own, for writers that go back over
  // what they wrote; reads what is there, the short count at the file's end
  // (-1 when the read fails). Nothing but this object reaches the file.
  bool WriteAt(const void* bytes, std::size_t size, std::uint64_t offset) noexcept;
  std::int64_t ReadAt(void* bytes, std::size_t size, std::uint64_t offset) noexcept;

  // Makes the file the target.
  void Commit();

  // Removes the temporary file and throws: the system's reason for a failed
  // write if there was one, else `why`.
  [[noreturn]] void Fail(std::string_view why);

  const std::filesystem::path& Target() const { return target_; }

 private:
  bool Flush() noexcept;
  void KeepModeAndOwner();
  void Discard() noexcept;
  [[noreturn]] void FailWithErrno(int error);

  std::filesystem::path target_;
  std::string temporary_;
  int fd_ = -1;
  int slot_ = -1;        // in the registry the signal handler reads
  int writeError_ = 0;   // errno of the first failed write
  bool stream_ = false;  // fd_ is a copy of an open file the target names
  std::vector<std::byte> buffer_;
};

}  // namespace nimbrel
