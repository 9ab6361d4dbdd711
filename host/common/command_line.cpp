/*
 * Turns a program's arguments into a ParseOutcome, and that outcome into printed text and an exit
 * status. The options are registered first, each with a callback or a pointer to a flag; Parse
 * then walks the arguments once, finds each name among them and writes the values straight into
 * the caller's variables. Those variables are held by reference, so they must live as long as
 * Parse may be called. Values stored before a failing argument stay stored. Conclude comes last
 * and tells the program whether to go on or which status to end with.
 */
#include "host/common/command_line.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "host/common/time_of_day.h"

namespace nimbrel {

std::string VersionLine() {
  return "nimbrel " NIMBREL_VERSION;
}

namespace {

// Decimal digits with at most one point among them, at least one digit.
bool IsPlainDecimal(std::string_view text) {
  if (text.empty()) return false;
  int digits = 0, points = 0;
  for (const char c : text) {
    if (c == '.') {
      ++points;
    } else if (c >= '0' && c <= '9') {
      ++digits;
    } else {
      // Signs, exponents, "inf" and "nan" end here. std::from_chars would read "nan", and a NaN
      // passes both range comparisons in ParseSpeed.
      return false;
    }
  }
  // ".5" and "5." pass; "." has no digit and "1.2.3" has two points, so they do not.
  return digits > 0 && points <= 1;
}

// Appends `text` with its lines after the first indented by `indent`.
void AppendIndented(std::string& out, std::string_view text, std::size_t indent) {
  for (std::size_t start = 0; start < text.size();) {
    // Without a further newline the end is the text's size, and the start then moves past it,
    // which ends the loop. A last line without a newline still gets one.
    const std::size_t end = std::min(text.find('\n', start), text.size());
    if (start > 0) out.append(indent, ' ');
    out.append(text.substr(start, end - start));
    out += '\n';
    start = end + 1;
  }
}

// Counted from 0: a head of up to 20 characters leaves two spaces before its help.
constexpr std::size_t helpColumn = 22;

}  // namespace

std::string SpeedRange() {
  const auto said = [](double speed) {
    std::array<char, 32> text{};
    // Without a precision std::to_chars writes the shortest exact form, "0.25" and "16", which
    // fits in 32 characters for any double.
    return std::string(text.data(),
                       std::to_chars(text.data(), text.data() + text.size(), speed).ptr);
  };
  return said(minSpeed) + " to " + said(maxSpeed);
}

std::optional<double> ParseSpeed(std::string_view text) {
  if (!IsPlainDecimal(text)) return std::nullopt;
  double speed = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), speed, std::chars_format::fixed);
  // A number too large or too small for a double is an error here, and the whole text must have
  // been read.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  if (speed < minSpeed || speed > maxSpeed) return std::nullopt;
  return speed;
}

bool ParseOutcome::Gave(std::string_view name) const {
  return std::find(given.begin(), given.end(), name) != given.end();
}

CommandLine::CommandLine(std::string_view program, std::string_view synopsis,
                         std::string_view about, std::string_view epilogue)
    : program_(program), synopsis_(synopsis), about_(about), epilogue_(epilogue) {}

void CommandLine::AddFlag(std::string_view name, std::string_view help, bool& given) {
  // The empty callback is what marks a flag for Parse, which then writes through the pointer.
  options_.push_back({std::string(name), "", std::string(help), {}, &given});
}

void CommandLine::AddValue(std::string_view name, std::string_view valueName, std::string_view help,
                           TakeValue take) {
  options_.push_back(
      {std::string(name), std::string(valueName), std::string(help), std::move(take), nullptr});
}

void CommandLine::AddTime(std::optional<LocalTime>& time) {
  AddValue("--time", "HH:MM:SS.cc",
           "the time of day the show reads to seed its random\n"
           "numbers, 00:00:00.00 to 23:59:59.99 (default: the clock)",
           [&time](std::string_view value) -> std::optional<std::string> {
             time = ParseTimeOfDay(value);
             if (time) return std::nullopt;
             return "HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99";
           });
}

void CommandLine::AddSpeed(double& speed, std::string_view help) {
  AddValue("--speed", "X", help, [&speed](std::string_view value) -> std::optional<std::string> {
    // The caller's speed is written only after a good parse, so its default survives a bad value.
    const std::optional<double> parsed = ParseSpeed(value);
    if (!parsed) return "a number from " + SpeedRange();
    speed = *parsed;
    return std::nullopt;
  });
}

// Names match exactly, with no abbreviations. The pointer goes into options_, so adding an option
// may invalidate it.
const CommandLine::Option* CommandLine::Find(std::string_view name) const {
  const auto found = std::find_if(options_.begin(), options_.end(),
                                  [&](const Option& option) { return option.name == name; });
  return found == options_.end() ? nullptr : &*found;
}

ParseOutcome CommandLine::Parse(std::span<const std::string_view> arguments) const {
  using Action = ParseOutcome::Action;
  auto fail = [](std::string problem) {
    return ParseOutcome{Action::fail, std::move(problem), {}};
  };
  ParseOutcome outcome;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    // Only an argument read as an option counts: in "--time --help" the second word is already
    // taken as the time's value.
    if (argument == "--help" || argument == "-h") return {Action::help, Usage(), {}};
    if (argument == "--version") return {Action::version, VersionLine() + "\n", {}};
    // An empty argument ends here too, while a lone "-" goes on and is reported as an unknown
    // option.
    if (!argument.starts_with("-")) {
      return fail("unexpected argument " + QuoteArgument(argument) + ": " + program_ +
                  " takes options only (see --help)");
    }
    // Only the first "=" divides, so a value may hold more of them. Without one, substr up to npos
    // gives the whole argument.
    const std::size_t equals = argument.find('=');
    const std::string_view name = argument.substr(0, equals);
    if (name == "--help" || name == "-h" || name == "--version") {
      return fail(std::string(name) + " takes no value");
    }
    const Option* option = argument.starts_with("--") ? Find(name) : nullptr;
    if (!option) return fail("unknown option " + QuoteArgument(name) + " (see --help)");
    if (!outcome.Gave(option->name)) outcome.given.push_back(option->name);
    if (!option->take) {
      // "=" with nothing after it is refused as well, since its position is tested and not the
      // value's length.
      if (equals != std::string_view::npos) return fail(option->name + " takes no value");
      *option->given = true;
      continue;
    }
    std::string_view value;
    if (equals != std::string_view::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      // The next argument is taken whatever it starts with, and the increment keeps the loop from
      // reading it as an option.
      value = arguments[++i];
    } else {
      return fail(option->name + " needs a value: " + option->name + " " + option->valueName);
    }
    if (const std::optional<std::string> wanted = option->take(value)) {
      return fail(option->name + " wants " + *wanted + ", not " + QuoteArgument(value));
    }
  }
  return outcome;
}

std::string CommandLine::Usage() const {
  std::string usage = "Usage: " + program_ + " " + synopsis_;
  if (!about_.empty()) usage += "\n" + about_;
  usage += "\n";
  auto add = [&usage](std::string_view name, std::string_view valueName, std::string_view help) {
    std::string head = "  ";
    head += name;
    if (!valueName.empty()) {
      head += ' ';
      head += valueName;
    }
    usage += head;
    // "  --time HH:MM:SS.cc" is 20 characters, and 20 + 2 is not above 22, so its help follows on
    // the same line. One character more and the help starts on the next line, where the cleared
    // head gives a full 22 spaces.
    if (head.size() + 2 > helpColumn) {
      usage += "\n";
      head.clear();
    }
    usage.append(helpColumn - head.size(), ' ');
    AppendIndented(usage, help, helpColumn);
  };
  for (const Option& option : options_) add(option.name, option.valueName, option.help);
  add("-h, --help", "", "this text");
  add("--version", "", "the program's name and version");
  if (!epilogue_.empty()) usage += "\n" + epilogue_;
  return usage;
}

std::vector<std::string_view> ArgumentsOf(int argc, char** argv) {
  std::vector<std::string_view> arguments;
  // The views point into argv, which must outlive them.
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

std::optional<int> Conclude(const ParseOutcome& outcome, std::string_view program) {
  using Action = ParseOutcome::Action;
  // A string_view need not end in a null character, which "%s" needs.
  const std::string name(program);
  switch (outcome.action) {
    case Action::run:
      return std::nullopt;
    case Action::fail:
      std::fprintf(stderr, "%s: %s\n", name.c_str(), outcome.text.c_str());
      return 2;
    case Action::help:
    case Action::version:
      break;
  }
  // fputs may only fill the buffer; a full disk or closed pipe can show first at the flush.
  if (std::fputs(outcome.text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
    // Kept before another library call can change it.
    const int error = errno;
    std::fprintf(stderr, "%s: cannot write to standard output: %s\n", name.c_str(),
                 std::strerror(error));
    return 2;
  }
  return 0;
}

}  // namespace nimbrel
