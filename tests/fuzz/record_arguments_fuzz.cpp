// Fuzzes nimbrel-record's command line: the input is its arguments, split at
// each zero byte. A model written apart from the parser, with a regular
// expression for the time of day, strtod for the speed and the film's kind
// read from the end of its name by hand, says what the
// arguments ask for; the parser must accept exactly the command lines the
// model accepts, with the same options, give the usage or the version where
// the model reaches --help or --version, and refuse everything else with one
// line that a terminal shows as it is.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "show/scenes.h"
#include "tests/fuzz/fuzz_check.h"
#include "tools/record_options.h"

using nimbrel::fuzz::Check;

namespace {

using Action = nimbrel::ParseOutcome::Action;

struct Model {
  Action action = Action::run;
  std::optional<std::string> time, out, gif, film, scene, icons;
  bool report = false;
  std::optional<double> speed;
  std::optional<int> fps, filmScale;
};

bool ValidTime(const std::string& value) {
  static const std::regex time(R"(([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]\.[0-9][0-9])");
  return value.size() == 11 && std::regex_match(value, time);
}

std::optional<double> ValidSpeed(const std::string& value) {
  const std::size_t point = value.find('.');
  const bool decimal =
      value.find_first_not_of("0123456789.") == std::string::npos &&
      value.find_first_of("0123456789") != std::string::npos &&
      (point == std::string::npos || value.find('.', point + 1) == std::string::npos);
  if (!decimal) return std::nullopt;
  const double speed = std::strtod(value.c_str(), nullptr);
  if (speed < 0.25 || speed > 16) return std::nullopt;
  return speed;
}

// A film's kind is the end of its name: ".mp4", ".webm" or ".mkv", after
// the last slash and after something that is not the name's first dot.
std::string FilmKind(const std::string& value) {
  const std::string name = value.substr(value.rfind('/') + 1);
  if (name == "..") return "";
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return "";
  const std::string kind = name.substr(dot);
  return kind == ".mp4" || kind == ".webm" || kind == ".mkv" ? kind : "";
}

// One to three digits, from `least` to `most`.
std::optional<int> ValidWhole(const std::string& value, int least, int most) {
  if (value.empty() || value.size() > 3) return std::nullopt;
  if (value.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  const int number = std::atoi(value.c_str());
  if (number < least || number > most) return std::nullopt;
  return number;
}

// The names are the show's own table's; the model reads them from it as the
// parser does, and matches them by itself.
bool ValidScene(const std::string& value) {
  for (const nimbrel::Scene& scene : nimbrel::scenes) {
    if (value == scene.name) return true;
  }
  return false;
}

Model Expected(const std::vector<std::string>& arguments) {
  Model model;
  auto fail = [&model] {
    model.action = Action::fail;
    return model;
  };
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--help" || argument == "-h") return model.action = Action::help, model;
    if (argument == "--version") return model.action = Action::version, model;
    const std::size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--report") {
      if (equals != std::string::npos) return fail();
      model.report = true;
      continue;
    }
    std::optional<std::string>* slot = name == "--time"    ? &model.time
                                       : name == "--out"   ? &model.out
                                       : name == "--gif"   ? &model.gif
                                       : name == "--film"  ? &model.film
                                       : name == "--scene" ? &model.scene
                                       : name == "--icons" ? &model.icons
                                                           : nullptr;
    std::optional<std::string> numberText;
    if (name == "--speed" || name == "--fps" || name == "--film-scale") slot = &numberText;
    if (!slot) return fail();
    std::string value;
    if (equals != std::string::npos) {
      value = argument.substr(equals + 1);
    } else if (i + 1 < arguments.size()) {
      value = arguments[++i];
    } else {
      return fail();
    }
    if (name == "--time" && !ValidTime(value)) return fail();
    if (name == "--scene" && !ValidScene(value)) return fail();
    if ((name == "--out" || name == "--gif" || name == "--icons") && value.empty()) return fail();
    if (name == "--film" && FilmKind(value).empty()) return fail();
    if (name == "--speed") {
      model.speed = ValidSpeed(value);
      if (!model.speed) return fail();
    }
    if (name == "--fps") {
      model.fps = ValidWhole(value, 1, 70);
      if (!model.fps) return fail();
    }
    if (name == "--film-scale") {
      model.filmScale = ValidWhole(value, 1, 3);
      if (!model.filmScale) return fail();
    }
    *slot = value;
  }
  if (!model.out && !model.gif && !model.film && !model.icons && !model.report) return fail();
  if (model.scene && !model.gif && !model.film) return fail();
  if (model.fps && !model.film) return fail();
  if (model.filmScale && (!model.film || FilmKind(*model.film) == ".mkv")) return fail();
  if (model.speed && !model.report) return fail();
  return model;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  if (size == 0) arguments.clear();
  const std::vector<std::string_view> views(arguments.begin(), arguments.end());
  const nimbrel::RecordCommandLine parsed = nimbrel::ParseRecordCommandLine(views);
  const Model model = Expected(arguments);

  Check(parsed.outcome.action == model.action, "accepted, refused or answered as the model says");
  const std::string& text = parsed.outcome.text;
  switch (model.action) {
    case Action::run: {
      Check(text.empty(), "a run has no text");
      const nimbrel::RecordOptions& record = parsed.request.record;
      Check(record.outDir == model.out.value_or(""), "the --out folder");
      Check(record.gifPath == model.gif.value_or(""), "the --gif file");
      Check(record.filmPath == model.film.value_or(""), "the --film file");
      Check(record.filmFps == model.fps.value_or(60), "the film's frames a second");
      Check(record.filmScale == model.filmScale.value_or(2), "the film's scale");
      Check(record.iconDir == model.icons.value_or(""), "the --icons folder");
      Check(record.gifScene.has_value() == model.scene.has_value(), "a scene when --scene");
      Check(parsed.request.report == model.report, "--report");
      Check(parsed.request.speed == model.speed.value_or(1), "the speed");
      Check(record.time.has_value() == model.time.has_value(), "a time when --time");
      if (record.time) {
        const std::string& time = *model.time;
        auto field = [&time](std::size_t at) {
          return (time[at] - '0') * 10 + (time[at + 1] - '0');
        };
        Check(record.time->hour == field(0) && record.time->minute == field(3) &&
                  record.time->second == field(6) && record.time->hundredth == field(9),
              "the time's fields");
      }
      break;
    }
    case Action::help:
      Check(text.starts_with("Usage: nimbrel-record "), "the usage");
      break;
    case Action::version:
      Check(text == nimbrel::VersionLine() + "\n", "the version line");
      break;
    case Action::fail:
      Check(!text.empty(), "a reason for the refusal");
      for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        Check(byte >= 0x20 && byte != 0x7F, "one line with no control bytes");
      }
      // The quoted arguments are cut: the line stays short whatever they are.
      Check(text.size() < 2 * 4 * nimbrel::maxQuotedBytes + 200, "a line of bounded length");
      break;
  }
  return 0;
}
