// nimbrel-record against hostile output paths, run as the built program: what
// it may replace and what it must refuse, one line and status 2 for every
// file-system failure, recorders side by side in one folder, signals in the
// middle of a film and a standard output that cannot be written. Every case
// checks that no other file in its folder was touched.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "services/palette.h"
#include "show/scenes.h"
#include "tests/support/gif.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using testing::ProgramRun;
using testing::ReadFile;

// A short text is kept whole; a long one, a picture or a film, as its first
// bytes, its size and a hash of all of it.
std::string Describe(const std::string& content) {
  if (content.size() <= 64) return content;
  return content.substr(0, 6) + "... " + std::to_string(content.size()) + " bytes, hash " +
         std::to_string(std::hash<std::string>{}(content));
}

// What the folder holds, every entry below it described without following a
// symlink: a file's content, a link's target, or the entry's kind.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(root, fs::directory_options::skip_permission_denied, error),
       end;
       it != end; it.increment(error)) {
    const std::string name = it->path().lexically_relative(root).string();
    struct stat status {};
    if (lstat(it->path().c_str(), &status) != 0) {
      entries[name] = "gone";
    } else if (S_ISREG(status.st_mode)) {
      entries[name] = "file " + Describe(ReadFile(it->path()));
    } else if (S_ISLNK(status.st_mode)) {
      entries[name] = "link " + fs::read_symlink(it->path()).string();
    } else if (S_ISDIR(status.st_mode)) {
      entries[name] = "folder";
    } else if (S_ISFIFO(status.st_mode)) {
      entries[name] = "fifo";
    } else if (S_ISCHR(status.st_mode)) {
      entries[name] = "device " + std::to_string(status.st_rdev);
    } else {
      entries[name] = "other";
    }
  }
  return entries;
}

// The entries whose names hold ".tmp".
std::vector<std::string> TemporaryNames(const std::map<std::string, std::string>& snapshot) {
  std::vector<std::string> names;
  for (const auto& [name, what] : snapshot) {
    if (name.find(".tmp") != std::string::npos) names.push_back(name);
  }
  return names;
}

// Each test, and each case of a table, works in a scratch folder of its own
// that anyone may enter.
class RecorderFilesTest : public ::testing::Test {
 protected:
  void SetUp() override { NewWork(); }

  void NewWork() {
    scratch_.emplace();
    fs::permissions(Work(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
  }
  const fs::path& Work() const { return scratch_->Path(); }

 private:
  std::optional<testing::ScratchFolder> scratch_;
};

// Run as root, a test of permissions runs the recorder as nobody, through
// setpriv; nothing when nobody cannot run it here.
std::optional<ProgramRun> RecordAsNobody(const std::vector<std::string>& arguments,
                                         const fs::path& work) {
  if (geteuid() != 0) return testing::RunRecorder(arguments);
  const std::vector<std::string> asNobody = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  std::vector<std::string> check = asNobody;
  check.insert(check.end(), {"/usr/bin/test", "-x", NIMBREL_RECORD_PROGRAM, "-a", "-x", work});
  if (!fs::exists("/usr/bin/setpriv") ||
      testing::RunProgram("/usr/bin/setpriv", check).exitStatus != 0) {
    return std::nullopt;
  }
  std::vector<std::string> command = asNobody;
  command.push_back(NIMBREL_RECORD_PROGRAM);
  command.insert(command.end(), arguments.begin(), arguments.end());
  return testing::RunProgram("/usr/bin/setpriv", command);
}

// Status 2 and one line from the program naming the reason.
void ExpectRefused(const ProgramRun& outcome, std::string_view reason) {
  EXPECT_EQ(outcome.exitStatus, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("nimbrel-record: ")) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("\n")) << outcome.err;
  EXPECT_NE(outcome.err.find(reason), std::string::npos)
      << "'" << outcome.err << "' does not say " << reason;
}

std::vector<std::string> PictureNames(std::string_view folder) {
  std::vector<std::string> names;
  for (const Scene& scene : scenes) {
    names.push_back(std::string(folder) + "/" + std::string(scene.name) + ".png");
  }
  return names;
}

// The first scene's picture, and the last scene, filmed alone.
const std::string titlePicture = std::string(scenes.front().name) + ".png";
const std::string closingScene(scenes.back().name);

void MakeSocket(const fs::path& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  ASSERT_LT(path.string().size(), sizeof address.sun_path);
  std::strcpy(address.sun_path, path.c_str());
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0)
      << std::strerror(errno);
  close(fd);
}

struct HostileCase {
  const char* name;
  // Makes the hostile entries in the work folder; an empty answer, or why
  // the case cannot be set up here.
  std::function<std::string(const fs::path& work)> setUp;
  std::vector<std::string> arguments;  // WORK/ stands for the work folder
  // The reason on the one line of a refusal; empty when the run succeeds.
  std::string reason;
  // What a successful run makes or replaces; every other entry stays as it was.
  std::vector<std::string> written = {};
  bool unprivileged = false;  // the case needs a user whom permissions bind
};

std::string Link(const fs::path& target, const fs::path& at) {
  fs::create_symlink(target, at);
  return {};
}

std::string Precious(const fs::path& work) {
  std::ofstream(work / "precious") << "the user's own file";
  return {};
}

// The user's file, and a folder `locked` that cannot be entered.
std::string LockedFolder(const fs::path& work) {
  Precious(work);
  fs::create_directories(work / "locked");
  chmod((work / "locked").c_str(), 0);
  return {};
}

TEST_F(RecorderFilesTest, ReplacesOnlyFilesAndSymlinksAndRefusesEveryOtherPath) {
  const std::string longName(300, 'n');
  std::vector<std::string> filmAndPictures = PictureNames("out");
  filmAndPictures.push_back("film.gif");
  const HostileCase cases[] = {
      {"symlinks at the temporary files' old names",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "out");
         Link("../precious", work / "out" / (titlePicture + ".tmp"));
         return Link("precious", work / "film.gif.tmp");
       },
       {"--out", "WORK/out", "--gif", "WORK/film.gif", "--scene", closingScene},
       "",
       filmAndPictures},
      {"a symlink and a user's file at the old trial file's name",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "out");
         Link("../precious", work / "out" / ".nimbrel-record-probe");
         std::ofstream(work / ".nimbrel-record-probe") << "mine";
         return std::string();
       },
       {"--out", "WORK/out", "--gif", "WORK/film.gif", "--scene", closingScene},
       "",
       filmAndPictures},
      {"symlinks at the targets: the links are replaced, not what they point to",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "out");
         Link("../precious", work / "out" / titlePicture);
         return Link("precious", work / "film.gif");
       },
       {"--out", "WORK/out", "--gif", "WORK/film.gif", "--scene", closingScene},
       "",
       filmAndPictures},
      {"a FIFO at --gif",
       [](const fs::path& work) {
         Precious(work);
         return mkfifo((work / "film.gif").c_str(), 0644) == 0 ? "" : std::strerror(errno);
       },
       {"--gif", "WORK/film.gif"},
       "FIFO"},
      {"a FIFO at a picture",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "out");
         return mkfifo((work / "out" / titlePicture).c_str(), 0644) == 0 ? ""
                                                                         : std::strerror(errno);
       },
       {"--out", "WORK/out"},
       "FIFO"},
      {"a device at --gif",
       [](const fs::path& work) {
         Precious(work);
         // The null device's numbers, made here: the system's /dev stays untouched.
         return mknod((work / "film.gif").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0
                    ? ""
                    : std::string("mknod: ") + std::strerror(errno);
       },
       {"--gif", "WORK/film.gif"},
       "device"},
      {"a socket at --gif",
       [](const fs::path& work) {
         MakeSocket(work / "film.gif");
         return Precious(work);
       },
       {"--gif", "WORK/film.gif"},
       "socket"},
      {"a folder at --gif",
       [](const fs::path& work) {
         fs::create_directories(work / "film.gif");
         return Precious(work);
       },
       {"--gif", "WORK/film.gif"},
       "folder"},
      {"a --gif name that ends in a slash", Precious, {"--gif", "WORK/new/"}, "folder"},
      {"a --gif name that ends in a dot", Precious, {"--gif", "WORK/new/."}, "folder"},
      {"a folder at a picture",
       [](const fs::path& work) {
         fs::create_directories(work / "out" / titlePicture);
         return Precious(work);
       },
       {"--out", "WORK/out"},
       "folder"},
      // Nothing is made before every argument is found good.
      {"a folder at --gif after a new --out",
       [](const fs::path& work) {
         fs::create_directories(work / "film.gif");
         return Precious(work);
       },
       {"--out", "WORK/fresh", "--gif", "WORK/film.gif"},
       "folder"},
      {"a file where --icons' folder should be, after a new --out",
       Precious,
       {"--out", "WORK/fresh", "--icons", "WORK/precious/icons"},
       "Not a directory"},
      {"a file where --gif's folder should be, after a new --out and --icons",
       Precious,
       {"--out", "WORK/fresh", "--icons", "WORK/icons", "--gif", "WORK/precious/film.gif"},
       "Not a directory"},
      {"a 300-character --gif name",
       Precious,
       {"--gif", "WORK/" + longName + ".gif"},
       "File name too long"},
      {"a 300-character --out name", Precious, {"--out", "WORK/" + longName}, "File name too long"},
      {"a symlink loop above --gif",
       [](const fs::path& work) {
         Precious(work);
         return Link("loop", work / "loop");
       },
       {"--gif", "WORK/loop/film.gif"},
       "Too many levels of symbolic links"},
      {"a symlink loop above --out",
       [](const fs::path& work) {
         Precious(work);
         return Link("loop", work / "loop");
       },
       {"--out", "WORK/loop/out"},
       "Too many levels of symbolic links"},
      {"a file where --gif's folder should be",
       Precious,
       {"--gif", "WORK/precious/film.gif"},
       "Not a directory"},
      {"a symlink to nowhere where --gif's folder should be",
       [](const fs::path& work) {
         Precious(work);
         return Link("nowhere/folder", work / "folder");
       },
       {"--gif", "WORK/folder/film.gif"},
       "No such file or directory"},
      {"a file where --out's folder should be",
       Precious,
       {"--out", "WORK/precious/out"},
       "Not a directory"},
      {"a folder that cannot be entered, above --gif",
       LockedFolder,
       {"--gif", "WORK/locked/film.gif"},
       "Permission denied",
       {},
       true},
      {"a folder that cannot be entered, above --out",
       LockedFolder,
       {"--out", "WORK/locked/out"},
       "Permission denied",
       {},
       true},
      {"a new --out folder in a folder that takes none",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "ro");
         chmod((work / "ro").c_str(), 0555);
         return std::string();
       },
       {"--out", "WORK/ro/new"},
       "Permission denied",
       {},
       true},
      {"a new --gif folder in a folder that takes none",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "ro");
         chmod((work / "ro").c_str(), 0555);
         return std::string();
       },
       {"--gif", "WORK/ro/films/film.gif"},
       "Permission denied",
       {},
       true},
      {"an --out folder that takes no files",
       [](const fs::path& work) {
         Precious(work);
         fs::create_directories(work / "out");
         chmod((work / "out").c_str(), 0555);
         return std::string();
       },
       {"--out", "WORK/out"},
       "Permission denied",
       {},
       true},
  };
  std::vector<std::string> notRun;
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    NewWork();
    if (const std::string problem = c.setUp(Work()); !problem.empty()) {
      notRun.push_back(std::string(c.name) + " (" + problem + ")");
      continue;
    }
    std::vector<std::string> arguments = {"--time", "12:00:00.00"};
    for (std::string argument : c.arguments) {
      if (argument.starts_with("WORK/")) argument = (Work() / argument.substr(5)).string();
      arguments.push_back(argument);
    }
    std::map<std::string, std::string> before = Snapshot(Work());
    const std::optional<ProgramRun> run =
        c.unprivileged ? RecordAsNobody(arguments, Work()) : testing::RunRecorder(arguments);
    if (!run) {
      notRun.push_back(std::string(c.name) + " (nobody cannot run the recorder here)");
      continue;
    }
    const ProgramRun& outcome = *run;
    std::map<std::string, std::string> after = Snapshot(Work());
    if (c.reason.empty()) {
      EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      for (const std::string& name : c.written) {
        EXPECT_TRUE(after[name].starts_with("file GIF89a") ||
                    after[name].starts_with("file \x89PNG"))
            << name << " is not a whole new file";
        before.erase(name);
        after.erase(name);
      }
    } else {
      ExpectRefused(outcome, c.reason);
    }
    EXPECT_EQ(after, before);
  }
  if (!notRun.empty()) {
    std::string list;
    for (const std::string& name : notRun) list += "\n  " + name;
    GTEST_SKIP() << "cases not run here:" << list;
  }
}

// A small file system of its own, in a mount namespace of this process, so
// that nothing outside sees it and it goes when the process ends.
class FullDiskTest : public RecorderFilesTest {
 protected:
  void SetUp() override {
    RecorderFilesTest::SetUp();
    if (unshare(CLONE_NEWNS) != 0) {
      GTEST_SKIP() << "no mount namespace of its own: " << std::strerror(errno);
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      GTEST_SKIP() << "mounts cannot be made private: " << std::strerror(errno);
    }
    fs::create_directories(Disk());
    // 16 pages: room for the first pictures, not for all of them or the film.
    if (mount("tmpfs", Disk().c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs: " << std::strerror(errno);
    }
    mounted_ = true;
    std::ofstream(Disk() / "precious") << "the user's own file";
  }
  void TearDown() override {
    if (mounted_) umount2(Disk().c_str(), MNT_DETACH);
    RecorderFilesTest::TearDown();
  }

  fs::path Disk() const { return Work() / "disk"; }

 private:
  bool mounted_ = false;
};

TEST_F(FullDiskTest, SaysTheDiskIsFullAndLeavesOnlyWholePictures) {
  const std::map<std::string, std::string> before = Snapshot(Disk());
  {
    SCOPED_TRACE("the film");
    ExpectRefused(
        testing::RunRecorder({"--time", "12:00:00.00", "--gif", (Disk() / "film.gif").string()}),
        "No space left on device");
    EXPECT_EQ(Snapshot(Disk()), before);
  }
  {
    SCOPED_TRACE("the pictures");
    const ProgramRun outcome =
        testing::RunRecorder({"--time", "12:00:00.00", "--out", (Disk() / "out").string()});
    ExpectRefused(outcome, "No space left on device");
    std::map<std::string, std::string> after = Snapshot(Disk());
    // The pictures written before the disk filled, in show order, each whole.
    std::size_t pictures = 0;
    for (const std::string& name : PictureNames("out")) {
      if (!after.contains(name)) break;
      EXPECT_NO_THROW(testing::ReadPng((Disk() / name).string())) << name;
      after.erase(name);
      ++pictures;
    }
    EXPECT_GT(pictures, 0u);
    EXPECT_LT(pictures, scenes.size());
    EXPECT_NE(outcome.err.find(std::string(scenes[pictures].name) + ".png"), std::string::npos)
        << outcome.err;
    after.erase("out");
    EXPECT_EQ(after, before);
  }
}

// A read-only file system: the reason is the one mkdir and open give.
TEST_F(FullDiskTest, SaysTheFileSystemIsReadOnly) {
  fs::create_directories(Disk() / "out");
  ASSERT_EQ(mount(nullptr, Disk().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
      << std::strerror(errno);
  const std::map<std::string, std::string> before = Snapshot(Disk());
  const std::vector<std::string> cases[] = {
      {"--scene", closingScene, "--gif", (Disk() / "films" / "film.gif").string()},
      {"--scene", closingScene, "--gif", (Disk() / "film.gif").string()},
      {"--out", (Disk() / "new").string()},
      {"--out", (Disk() / "out").string()},
  };
  for (const std::vector<std::string>& arguments : cases) {
    SCOPED_TRACE(arguments.back());
    std::vector<std::string> command = {"--time", "12:00:00.00"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ExpectRefused(testing::RunRecorder(command), "Read-only file system");
    EXPECT_EQ(Snapshot(Disk()), before);
  }
}

// Under a limit on the size of a file (ulimit -f), the film's write fails
// and says so, instead of SIGXFSZ ending the program without a word.
TEST_F(RecorderFilesTest, FileSizeLimitIsAFailedWrite) {
  Precious(Work());
  const std::map<std::string, std::string> before = Snapshot(Work());
  const ProgramRun outcome = testing::RunProgram(
      "/bin/sh", {"-c", "ulimit -f 100 && exec \"$0\" \"$@\"", NIMBREL_RECORD_PROGRAM, "--time",
                  "12:00:00.00", "--gif", (Work() / "film.gif").string()});
  ExpectRefused(outcome, "File too large");
  EXPECT_EQ(Snapshot(Work()), before);
}

// A file replaced keeps its permissions, and its owner where the recorder
// may give it (as root); a new file has the usual ones.
TEST_F(RecorderFilesTest, ReplacedFileKeepsItsModeAndOwner) {
  const struct {
    const char* name;
    mode_t mode;
    uid_t owner;  // of another user, or -1 for this one
  } cases[] = {
      {"a private file", 0600, static_cast<uid_t>(-1)},
      {"a file for its group", 0640, static_cast<uid_t>(-1)},
      {"another user's private file", 0600, 12345},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.owner != static_cast<uid_t>(-1) && geteuid() != 0) continue;  // only root may chown
    NewWork();
    const fs::path film = Work() / "film.gif";
    std::ofstream(film) << "an old film";
    ASSERT_EQ(chmod(film.c_str(), c.mode), 0);
    ASSERT_EQ(chown(film.c_str(), c.owner, c.owner), 0) << std::strerror(errno);
    struct stat before {};
    ASSERT_EQ(stat(film.c_str(), &before), 0);
    const ProgramRun outcome = testing::RunRecorder(
        {"--time", "12:00:00.00", "--scene", closingScene, "--gif", film.string()});
    ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
    struct stat after {};
    ASSERT_EQ(stat(film.c_str(), &after), 0);
    EXPECT_TRUE(ReadFile(film).starts_with("GIF89a"));
    EXPECT_EQ(after.st_mode & 07777, c.mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
  }
  SCOPED_TRACE("a new file");
  NewWork();
  const mode_t mask = umask(0);
  umask(mask);
  const fs::path film = Work() / "film.gif";
  ASSERT_EQ(testing::RunRecorder(
                {"--time", "12:00:00.00", "--scene", closingScene, "--gif", film.string()})
                .exitStatus,
            0);
  struct stat status {};
  ASSERT_EQ(stat(film.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0666 & ~mask);
}

// Recorders with different times of day into one folder: every one
// succeeds, and every file is byte for byte what one of them writes alone.
TEST_F(RecorderFilesTest, RecordersSideBySideEachWriteWholeFiles) {
  const std::string times[] = {"12:00:00.00", "06:30:15.25", "23:59:59.99"};
  auto arguments = [](const std::string& time, const fs::path& folder) {
    return std::vector<std::string>{"--time",  time,
                                    "--out",   folder.string(),
                                    "--gif",   (folder / "film.gif").string(),
                                    "--scene", std::string(scenes[4].name)};
  };
  std::vector<std::map<std::string, std::string>> alone;
  for (const std::string& time : times) {
    const fs::path folder = Work() / ("alone-" + time);
    ASSERT_EQ(testing::RunRecorder(arguments(time, folder)).exitStatus, 0);
    alone.push_back(Snapshot(folder));
  }
  for (const std::size_t recorders : {2u, 3u}) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::to_string(recorders) + " recorders, round " + std::to_string(round));
      const fs::path shared = Work() / "shared";
      fs::remove_all(shared);
      std::vector<testing::StartedProgram> started;
      for (std::size_t i = 0; i < recorders; ++i) {
        started.push_back(testing::StartRecorder(arguments(times[i], shared)));
      }
      for (testing::StartedProgram& recorder : started) {
        const ProgramRun outcome = testing::FinishProgram(recorder);
        EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
      }
      const std::map<std::string, std::string> files = Snapshot(shared);
      EXPECT_EQ(files.size(), alone.front().size()) << "names left behind or missing";
      for (const auto& file : files) {
        const bool fromOneRun =
            std::any_of(alone.begin(), alone.begin() + static_cast<std::ptrdiff_t>(recorders),
                        [&](const auto& run) {
                          const auto same = run.find(file.first);
                          return same != run.end() && same->second == file.second;
                        });
        EXPECT_TRUE(fromOneRun) << file.first << " is no whole file of one run";
      }
    }
  }
}

// Every signal whose default ends the process, of those a user or the system
// sends: the terminal's, kill's, a timer's, the CPU limit's and a real-time
// one.
TEST_F(RecorderFilesTest, SignalMidFilmLeavesNoTemporaryFile) {
  // SIGQUIT's default dumps core: none is left in the working folder.
  rlimit core{};
  getrlimit(RLIMIT_CORE, &core);
  core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &core);
  for (const int signal :
       {SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGRTMIN + 1}) {
    SCOPED_TRACE(strsignal(signal));
    NewWork();
    Precious(Work());
    testing::StartedProgram recorder =
        testing::StartRecorder({"--time", "12:00:00.00", "--out", (Work() / "out").string(),
                                "--gif", (Work() / "film.gif").string()});
    // The film takes seconds; it is under way once its temporary file is there.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (TemporaryNames(Snapshot(Work())).empty() &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
    }
    std::this_thread::sleep_for(50ms);
    kill(recorder.pid, signal);
    const ProgramRun outcome = testing::FinishProgram(recorder);
    EXPECT_EQ(outcome.signal, signal) << "status " << outcome.exitStatus << ": " << outcome.err;
    std::map<std::string, std::string> after = Snapshot(Work());
    EXPECT_EQ(TemporaryNames(after), std::vector<std::string>{});
    EXPECT_FALSE(after.contains("film.gif"));
    for (const std::string& name : PictureNames("out")) {
      if (after.contains(name)) {
        EXPECT_NO_THROW(testing::ReadPng((Work() / name).string())) << name;
      }
    }
    EXPECT_EQ(after["precious"], "file the user's own file");
  }
}

// A --gif that names one of the recorder's open files is written to that
// file, here standard output's pipe, and the link that led there stays a
// link; one open for reading only, or not open, is refused.
TEST_F(RecorderFilesTest, GifNamingAnOpenFileIsWrittenToIt) {
  const struct {
    const char* path;
    std::string reason;  // empty: the film arrives on standard output
  } cases[] = {
      {"/dev/stdout", ""},
      {"/dev/fd/1", ""},
      {"/proc/self/fd/1", ""},
      {"/proc/thread-self/fd/1", ""},
      {"/dev/stdin", "open for reading only"},
      {"/dev/fd/9", "Bad file descriptor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const ProgramRun outcome =
        testing::RunRecorder({"--time", "12:00:00.00", "--gif", c.path, "--scene", closingScene});
    if (c.reason.empty()) {
      EXPECT_EQ(outcome.exitStatus, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      const fs::path film = Work() / "film.gif";
      std::ofstream(film, std::ios::binary) << outcome.out;
      EXPECT_NO_THROW(testing::ReadGif(film, defaultPalette)) << Describe(outcome.out);
    } else {
      ExpectRefused(outcome, c.reason);
    }
    struct stat status {};
    ASSERT_EQ(lstat("/dev/stdout", &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(fs::read_symlink("/dev/stdout"), "/proc/self/fd/1");
  }
}

TEST_F(RecorderFilesTest, StandardOutputThatCannotBeWrittenIsAFailure) {
  int closedPipe[2];
  ASSERT_EQ(pipe(closedPipe), 0);
  close(closedPipe[0]);
  const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
  const struct {
    const char* name;
    std::vector<std::string> arguments;
    int stdoutFd;
    std::string reason;
  } cases[] = {
      {"--report to a full device", {"--report"}, full, "No space left on device"},
      {"--report into a closed pipe", {"--report"}, closedPipe[1], "Broken pipe"},
      {"--help into a closed pipe", {"--help"}, closedPipe[1], "Broken pipe"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.stdoutFd < 0) {
      ADD_FAILURE() << "no /dev/full: " << std::strerror(errno);
      continue;
    }
    std::vector<std::string> arguments = {"--time", "12:00:00.00"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    testing::StartedProgram recorder = testing::StartRecorder(arguments, c.stdoutFd);
    const ProgramRun outcome = testing::FinishProgram(recorder);
    EXPECT_EQ(outcome.signal, 0);
    EXPECT_NE(outcome.exitStatus, 0);
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("standard output"), std::string::npos) << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
  }
  close(closedPipe[1]);
  if (full >= 0) close(full);
}

}  // namespace
}  // namespace nimbrel
