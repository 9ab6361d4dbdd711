// The rows of `make bench`'s table, as every benchmark here prints them:
// | figure | measured | against | goal |, each line flushed at once so that
// rows printed side by side by several programs never mix.
#pragma once

#include <sys/time.h>

#include <cstdio>
#include <string>

namespace nimbrel::bench {

// One number formatted with printf's `format`, for a cell.
inline std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

inline void Row(const std::string& figure, const std::string& measured, const std::string& against,
                const std::string& goal) {
  std::printf("| %s | %s | %s | %s |\n", figure.c_str(), measured.c_str(), against.c_str(),
              goal.c_str());
  std::fflush(stdout);
}

// A CPU time that rusage gives, in seconds.
inline double Seconds(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
}

}  // namespace nimbrel::bench
