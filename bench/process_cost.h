// What a running process has cost the machine so far, from /proc: the CPU
// time of its threads, and their wake-ups, the context switches of each,
// voluntary (a sleep or a wait that ended) and involuntary. The difference of two readings is what
// it cost in between; the rows of a still screen's cost are made of it.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "bench/table.h"

namespace nimbrel::bench {

struct ProcessCost {
  double cpuSeconds = 0;
  long wakeUps = 0;
};

// The CPU time the process has used so far, every thread's, those that have
// ended too (user and system, in clock ticks): for spans of seconds.
inline double ProcessCpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t end = text.rfind(')');
  if (end == std::string::npos) return 0;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  std::istringstream fields(text.substr(end + 2));
  std::string field;
  double ticks = 0;
  for (int number = 3; number <= 15 && fields >> field; ++number) {
    if (number >= 14) ticks += std::stod(field);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Summed over the threads that run now: each thread's schedstat gives its
// time on a CPU in nanoseconds (the ticks of /proc/PID/stat are too coarse
// for a thousandth of a core over seconds).
inline ProcessCost CostOf(pid_t pid) {
  ProcessCost cost;
  const std::string tasksFolder = "/proc/" + std::to_string(pid) + "/task/";
  DIR* tasks = opendir(tasksFolder.c_str());
  if (!tasks) return cost;
  while (const dirent* task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    const std::string folder = tasksFolder + task->d_name;
    std::ifstream schedstat(folder + "/schedstat");
    double cpuNs = 0;
    if (schedstat >> cpuNs) cost.cpuSeconds += cpuNs * 1e-9;
    std::ifstream status(folder + "/status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
        cost.wakeUps += std::stol(line.substr(line.find(':') + 1));
      }
    }
  }
  closedir(tasks);
  return cost;
}

// The row of what a process cost while the screen stood still, from two
// readings `seconds` apart.
inline void StillScreenRow(const std::string& figure, const ProcessCost& before,
                           const ProcessCost& after, double seconds) {
  const double wakeUps = static_cast<double>(after.wakeUps - before.wakeUps) / seconds;
  const double share = (after.cpuSeconds - before.cpuSeconds) / seconds;
  Row(figure, Format("%.1f wake-ups/s", wakeUps) + ", " + Format("%.3f %% of a core", share * 100),
      "the whole process, all its threads, over " + Format("%.0f s", seconds),
      "at most 10/s, 0.2 %");
}

}  // namespace nimbrel::bench
