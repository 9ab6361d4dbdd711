// What nimbrel-record --report prints: a line for each scene, its name, its
// start and its length in seconds of period time.
#pragma once

#include <optional>
#include <sstream>
#include <string>
#include <string_view>

namespace nimbrel::testing {

// A scene's start in the report, in seconds.
inline std::optional<double> ReportedStart(const std::string& report, std::string_view scene) {
  std::istringstream lines(report);
  std::string name;
  double startS = 0, lengthS = 0;
  while (lines >> name >> startS >> lengthS) {
    if (name == scene) return startS;
  }
  return std::nullopt;
}

}  // namespace nimbrel::testing
