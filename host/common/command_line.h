// The command lines of nimbrel and nimbrel-record: one parser for both, the
// options they share; arguments in error lines are quoted (host/common/quoting.h).
//
// A program lists its options, each with its help text and what it does with
// its value, and Parse reads the arguments in order. A value follows its
// option as the next argument or after "=" ("--time 12:00:00.00",
// "--time=12:00:00.00"); a later option of the same name overrides an earlier
// one. --help (or -h) and --version end the reading where they stand, so what follows
// them is not looked at. Neither program takes anything but options.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/common/quoting.h"
#include "services/host.h"

namespace nimbrel {

// "nimbrel 1.0.0": the one version of both programs.
std::string VersionLine();

// The --speed values: the period machine's pace times this.
inline constexpr double minSpeed = 0.25, maxSpeed = 16;

// "0.25 to 16": minSpeed to maxSpeed, as the usage and the errors say them.
std::string SpeedRange();

// A decimal number ("4", "0.25", "1.5") from minSpeed to maxSpeed, or nothing.
std::optional<double> ParseSpeed(std::string_view text);

// What Parse found: a run with the options it set, the usage or the version
// line asked for, or the one problem that stops the program.
struct ParseOutcome {
  enum class Action { run, help, version, fail };
  Action action = Action::run;
  std::string text;                // the usage, the version line or the problem; empty for a run
  std::vector<std::string> given;  // the options read, in order, once each

  bool Gave(std::string_view name) const;
};

class CommandLine {
 public:
  // Takes an option's value: nothing when it is good, or what it should have
  // been ("a number from 0.25 to 16").
  using TakeValue = std::function<std::optional<std::string>(std::string_view value)>;

  // `synopsis` follows "Usage: PROGRAM " in the usage; `about` comes after it,
  // then the options, then `epilogue`. Each ends with a newline or is empty.
  CommandLine(std::string_view program, std::string_view synopsis, std::string_view about,
              std::string_view epilogue = "");

  // An option without a value, which sets `given`. The help text's lines after
  // the first are indented to the column of the first.
  void AddFlag(std::string_view name, std::string_view help, bool& given);
  void AddValue(std::string_view name, std::string_view valueName, std::string_view help,
                TakeValue take);

  // The options both programs take.
  void AddTime(std::optional<LocalTime>& time);
  void AddSpeed(double& speed, std::string_view help);

  ParseOutcome Parse(std::span<const std::string_view> arguments) const;
  std::string Usage() const;

 private:
  struct Option {
    std::string name, valueName, help;
    TakeValue take;  // empty for a flag
    bool* given = nullptr;
  };
  const Option* Find(std::string_view name) const;

  std::string program_, synopsis_, about_, epilogue_;
  std::vector<Option> options_;
};

// The arguments after the program's name.
std::vector<std::string_view> ArgumentsOf(int argc, char** argv);

// Says what Parse found: the usage or the version line on stdout (status 0,
// or 2 when stdout cannot take it), the problem as one line on stderr, headed
// by the program's name (status 2). Nothing for a run, which goes on.
std::optional<int> Conclude(const ParseOutcome& outcome, std::string_view program);

}  // namespace nimbrel
