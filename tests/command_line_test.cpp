// The command lines of nimbrel and nimbrel-record, parsed in this process:
// what each accepts, what it refuses and the one line that says why, and the
// quoting of an argument in that line.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "host/common/command_line.h"
#include "host/common/nimbrel_options.h"
#include "host/common/time_of_day.h"
#include "tools/record_options.h"

namespace nimbrel {
namespace {

using Action = ParseOutcome::Action;

// A time of day as comparable fields; nothing when there is none.
std::optional<std::tuple<int, int, int, int>> Fields(const std::optional<LocalTime>& time) {
  // An absent time stays a value that can be compared: it equals another absent time and differs
  // from any present one. A case without --time therefore fails if the parser sets a time anyway.
  if (!time) return std::nullopt;
  // A tuple of ints brings its own equality, and GoogleTest prints its fields when two differ, so
  // a mismatch shows which part of the time is wrong.
  return std::tuple(time->hour, time->minute, time->second, time->hundredth);
}

// Makes the trace label of a case. The brackets show where each argument starts and ends, so
// {"--scale", " 2"} gives " [--scale] [ 2]" with the leading blank visible, and an empty argument
// shows as "[]". An empty command line gives an empty label.
std::string Joined(const std::vector<std::string_view>& arguments) {
  std::string joined;
  // The copy into a std::string is needed because a string literal and a string_view cannot be
  // joined with + directly.
  for (const std::string_view argument : arguments) joined += " [" + std::string(argument) + "]";
  return joined;
}

// A problem is one line with nothing in it that a terminal would act on.
void ExpectOnePlainLine(const std::string& problem) {
  // Checked by itself because none_of is true for an empty range, so the check below would pass an
  // empty problem.
  EXPECT_FALSE(problem.empty());
  EXPECT_TRUE(std::none_of(problem.begin(), problem.end(), [](char c) {
    // Where char is signed, a byte from 0x80 up would be negative and count as below 0x20. Without
    // the cast, a problem that quotes UTF-8 letters would be taken for one with control
    // characters.
    const auto byte = static_cast<unsigned char>(c);
    // 0x20 is the blank, the first printable character, so newline (0x0A) and escape (0x1B) are
    // refused, and 0x7F is DEL. Bytes from 0x80 up pass here; the QuoteArgument tests below cover
    // those.
    return byte < 0x20 || byte == 0x7F;
  })) << problem;
}

// What a command line came to, as the case says: a run with no text, the
// usage, the version or one problem.
void ExpectOutcome(const ParseOutcome& outcome, Action action, const std::string& text) {
  // EXPECT rather than ASSERT, so that after a wrong action the text is still compared and shown;
  // with a failure reported where a run was expected, that text says why.
  EXPECT_EQ(outcome.action, action);
  // The switch follows the expected action, not the one that came back, so the text is held to the
  // rule the case was written for.
  switch (action) {
    case Action::run:
      // The text of a run case is not looked at: a run must leave the outcome's text empty
      // whatever the case holds.
      EXPECT_EQ(outcome.text, "");
      break;
    case Action::help:
      // Help is compared by its beginning, so a case need not repeat the whole usage. An empty
      // expected text would match any usage, so a help case has to give some.
      EXPECT_TRUE(outcome.text.starts_with(text)) << outcome.text;
      break;
    case Action::version:
      EXPECT_EQ(outcome.text, text);
      break;
    case Action::fail:
      EXPECT_EQ(outcome.text, text);
      // When the comparison above holds, this also holds the table's own expected text to the
      // rule, so a raw control character copied into a case by mistake is caught.
      ExpectOnePlainLine(outcome.text);
      break;
  }
}

// One command line and what it must come to. The arguments are views of string literals, which
// live as long as the program, so the table needs no copies of them.
struct NimbrelCase {
  std::vector<std::string_view> arguments;
  Action action;
  std::string text;  // for a failure, the whole problem; for help, how it starts
  // Fields that a case leaves out keep the defaults of NimbrelOptions. {.scale = 3} thus also says
  // that every other option compared must still be at its default.
  NimbrelOptions options = {};
};

// Shared by the tables of both programs, whose cases give it as 12:00:00.00.
constexpr LocalTime noon{12, 0, 0, 0};

TEST(NimbrelCommandLine, TakesItsOptionsAndRefusesAllElseWithOneLine) {
  const NimbrelCase cases[] = {
      {{}, Action::run, ""},
      {{"--time", "00:00:18.32"}, Action::run, "", {.time = LocalTime{0, 0, 18, 32}}},
      {{"--time=12:00:00.00"}, Action::run, "", {.time = noon}},
      {{"--time", "23:59:59.99"}, Action::run, "", {.time = LocalTime{23, 59, 59, 99}}},
      {{"--fullscreen"}, Action::run, "", {.fullscreen = true}},
      {{"--scale", "1"}, Action::run, "", {.scale = 1}},
      {{"--scale=3"}, Action::run, "", {.scale = 3}},
      {{"--scale", "64"}, Action::run, "", {.scale = 64}},
      {{"--speed", "4"}, Action::run, "", {.speed = 4}},
      {{"--speed", "0.25"}, Action::run, "", {.speed = 0.25}},
      {{"--speed=16"}, Action::run, "", {.speed = 16}},
      {{"--speed", "1.5"}, Action::run, "", {.speed = 1.5}},
      {{"--speed", ".5"}, Action::run, "", {.speed = 0.5}},
      {{"--speed", "16.0"}, Action::run, "", {.speed = 16}},
      {{"--speed", "00000000000000000004.000000000000000"}, Action::run, "", {.speed = 4}},
      {{"--time", "01:00:00.00", "--fullscreen", "--scale", "2", "--speed", "2", "--time",
        "12:00:00.00"},
       Action::run,
       "",
       {.time = noon, .fullscreen = true, .scale = 2, .speed = 2}},
      {{"--terminal", "--sixel"}, Action::run, "", {.terminal = true, .sixel = true}},
      {{"--no-sixel"}, Action::run, "", {.sixel = false}},
      {{"--sixel", "--no-sixel"}, Action::fail, "--sixel and --no-sixel cannot go together"},
      {{"--sixel=1"}, Action::fail, "--sixel takes no value"},
      {{"--help"}, Action::help, "Usage: nimbrel [OPTION]...\n"},
      {{"--help", "--bogus"}, Action::help, "Usage: nimbrel "},
      {{"--version"}, Action::version, "nimbrel 1.0.0\n"},
      {{"--scale", "2", "--version", "stray"}, Action::version, "nimbrel 1.0.0\n"},
      {{"--bogus"}, Action::fail, "unknown option \"--bogus\" (see --help)"},
      {{"--bogus", "--help"}, Action::fail, "unknown option \"--bogus\" (see --help)"},
      {{"--bogus=1"}, Action::fail, "unknown option \"--bogus\" (see --help)"},
      {{"-h"}, Action::help, "Usage: nimbrel [OPTION]...\n"},
      {{"-h=1"}, Action::fail, "-h takes no value"},
      {{"-x"}, Action::fail, "unknown option \"-x\" (see --help)"},
      {{"-"}, Action::fail, "unknown option \"-\" (see --help)"},
      {{"--"}, Action::fail, "unknown option \"--\" (see --help)"},
      {{"--Time", "12:00:00.00"}, Action::fail, "unknown option \"--Time\" (see --help)"},
      {{"--report"}, Action::fail, "unknown option \"--report\" (see --help)"},
      {{"stray"},
       Action::fail,
       "unexpected argument \"stray\": nimbrel takes options only (see --help)"},
      {{"--fullscreen", "12:00:00.00"},
       Action::fail,
       "unexpected argument \"12:00:00.00\": nimbrel takes options only (see --help)"},
      {{"--fullscreen=yes"}, Action::fail, "--fullscreen takes no value"},
      {{"--help=all"}, Action::fail, "--help takes no value"},
      {{"--time"}, Action::fail, "--time needs a value: --time HH:MM:SS.cc"},
      {{"--scale"}, Action::fail, "--scale needs a value: --scale N"},
      {{"--time", "24:00:00.00"},
       Action::fail,
       "--time wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not \"24:00:00.00\""},
      {{"--time="},
       Action::fail,
       "--time wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not \"\""},
      {{"--scale", "0"}, Action::fail, "--scale wants a whole number from 1 to 64, not \"0\""},
      {{"--scale", "65"}, Action::fail, "--scale wants a whole number from 1 to 64, not \"65\""},
      {{"--scale", "-1"}, Action::fail, "--scale wants a whole number from 1 to 64, not \"-1\""},
      {{"--scale", "+2"}, Action::fail, "--scale wants a whole number from 1 to 64, not \"+2\""},
      {{"--scale", "2x"}, Action::fail, "--scale wants a whole number from 1 to 64, not \"2x\""},
      {{"--scale", " 2"}, Action::fail, "--scale wants a whole number from 1 to 64, not \" 2\""},
      {{"--scale", "99999999999"},
       Action::fail,
       "--scale wants a whole number from 1 to 64, not \"99999999999\""},
      {{"--speed", "0.2"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"0.2\""},
      {{"--speed", "16.01"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"16.01\""},
      {{"--speed", "0"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"0\""},
      {{"--speed", "1e1"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"1e1\""},
      {{"--speed", "inf"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"inf\""},
      {{"--speed", "nan"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"nan\""},
      {{"--speed", "-2"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"-2\""},
      {{"--speed", "0x4"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"0x4\""},
      {{"--speed", "1.2.3"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"1.2.3\""},
      {{"--speed", "."}, Action::fail, "--speed wants a number from 0.25 to 16, not \".\""},
      {{"--speed", "4,5"}, Action::fail, "--speed wants a number from 0.25 to 16, not \"4,5\""},
      // An option's value can itself look like an option; it is still its value.
      {{"--time", "--help"},
       Action::fail,
       "--time wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not \"--help\""},
      {{"--time", "12:00:00.00", "--scale", "0", "--bogus"},
       Action::fail,
       "--scale wants a whole number from 1 to 64, not \"0\""},
      {{"\x1b[2J"},
       Action::fail,
       "unexpected argument \"\\x1b[2J\": nimbrel takes options only (see --help)"},
      {{"--\x1b]0;owned\a"}, Action::fail, "unknown option \"--\\x1b]0;owned\\x07\" (see --help)"},
  };
  for (const NimbrelCase& c : cases) {
    // The label is attached to each failure until the end of this turn of the loop, including
    // those raised inside ExpectOutcome, whose own line numbers are the same for every case.
    SCOPED_TRACE(Joined(c.arguments));
    const NimbrelCommandLine parsed = ParseNimbrelCommandLine(c.arguments);
    ExpectOutcome(parsed.outcome, c.action, c.text);
    // Options are compared for a run alone. The help, version and failure cases give no options,
    // so the defaults in them say nothing about what the parser had stored before it stopped.
    if (c.action == Action::run) {
      EXPECT_EQ(Fields(parsed.options.time), Fields(c.options.time));
      EXPECT_EQ(parsed.options.fullscreen, c.options.fullscreen);
      EXPECT_EQ(parsed.options.scale, c.options.scale);
      // Exact equality is enough because the speeds in the table, such as 0.25, 1.5 and 16, have
      // exact binary values; a case like 0.3 could depend on how the expected value was rounded.
      EXPECT_EQ(parsed.options.speed, c.options.speed);
      EXPECT_EQ(parsed.options.terminal, c.options.terminal);
      EXPECT_EQ(parsed.options.sixel, c.options.sixel);
    }
  }
}

TEST(NimbrelCommandLine, UsageNamesEveryOptionOnce) {
  // The usage is kept in a string of its own, since the parsed command line it comes from is a
  // temporary that is gone after this statement.
  const std::string usage =
      ParseNimbrelCommandLine(std::vector<std::string_view>{"--help"}).outcome.text;
  // The two blanks on each side belong to the layout of the option list. They keep a mention of an
  // option inside a sentence, with single blanks around it, from counting as a second entry.
  // Changing the column layout of the usage means changing these strings too.
  for (const std::string_view option :
       {"  --time HH:MM:SS.cc  ", "  --fullscreen  ", "  --terminal  ", "  --sixel  ",
        "  --no-sixel  ", "  --scale N  ", "  --speed X  ", "  -h, --help  ", "  --version  "}) {
    SCOPED_TRACE(option);
    const std::size_t at = usage.find(option);
    EXPECT_NE(at, std::string::npos) << usage;
    // If the option was not found at all, at is npos and at + 1 wraps round to 0; this search then
    // covers the whole text, finds nothing and passes, so a missing option is reported just once,
    // by the check above.
    EXPECT_EQ(usage.find(option, at + 1), std::string::npos) << usage;
  }
  // The ranges a user may give, as the problems with a value name them.
  EXPECT_NE(usage.find("640x480, 1 to 64"), std::string::npos) << usage;
  EXPECT_NE(usage.find("0.25 to 16"), std::string::npos) << usage;
}

// The counterpart of NimbrelCase for nimbrel-record. Its request holds the recording options in
// record, with report and speed beside them.
struct RecordCase {
  std::vector<std::string_view> arguments;
  Action action;
  std::string text;  // for a failure, the whole problem; for help, how it starts
  // As with NimbrelCase, whatever a case does not name is expected at its default, so a --gif case
  // also fails if a folder or film path turns up.
  RecordRequest request = {};
};

// Beyond single values, these cases fix how options depend on each other: at least one output or
// --report is needed, --speed needs --report, --scene needs --gif or --film, and --fps needs
// --film. Such rules hold for the whole line, not for the order of its arguments: "--scene
// 13-closing --gif=c.gif" runs although --scene comes first. The ending of the film's name matters
// too: "mp4" without a dot is refused, and --film-scale does not go with .mkv.
TEST(RecordCommandLine, TakesItsOptionsAndRefusesAllElseWithOneLine) {
  const RecordCase cases[] = {
      {{"--out", "pictures"}, Action::run, "", {.record = {.outDir = "pictures"}}},
      {{"--out=p", "--time", "12:00:00.00"},
       Action::run,
       "",
       {.record = {.time = noon, .outDir = "p"}}},
      {{"--gif", "show.gif"}, Action::run, "", {.record = {.gifPath = "show.gif"}}},
      {{"--gif", "card.gif", "--scene", "02-card1"},
       Action::run,
       "",
       {.record = {.gifPath = "card.gif", .gifScene = 1}}},
      {{"--scene", "13-closing", "--gif=c.gif"},
       Action::run,
       "",
       {.record = {.gifPath = "c.gif", .gifScene = 12}}},
      {{"--report"}, Action::run, "", {.report = true}},
      {{"--icons", "icons"}, Action::run, "", {.record = {.iconDir = "icons"}}},
      {{"--icons="}, Action::fail, "--icons wants a folder, not \"\""},
      {{"--report", "--speed", "4"}, Action::run, "", {.report = true, .speed = 4}},
      {{"--speed=0.25", "--report"}, Action::run, "", {.report = true, .speed = 0.25}},
      {{"--help"}, Action::help, "Usage: nimbrel-record [--time HH:MM:SS.cc]"},
      {{"-h", "--bogus"}, Action::help, "Usage: nimbrel-record [--time HH:MM:SS.cc]"},
      {{"--version"}, Action::version, "nimbrel 1.0.0\n"},
      {{},
       Action::fail,
       "one of --out DIR, --gif FILE, --film FILE, --icons DIR and --report is needed (see "
       "--help)"},
      {{"--time", "12:00:00.00"},
       Action::fail,
       "one of --out DIR, --gif FILE, --film FILE, --icons DIR and --report is needed (see "
       "--help)"},
      {{"--speed", "4"},
       Action::fail,
       "one of --out DIR, --gif FILE, --film FILE, --icons DIR and --report is needed (see "
       "--help)"},
      {{"--out", "p", "--speed", "4"}, Action::fail, "--speed needs --report"},
      {{"--report", "--scene", "02-card1"},
       Action::fail,
       "--scene needs --gif FILE or --film FILE"},
      {{"--film", "show.mp4"}, Action::run, "", {.record = {.filmPath = "show.mp4"}}},
      {{"--film", "a.mkv", "--fps", "7", "--scene", "02-card1"},
       Action::run,
       "",
       {.record = {.gifScene = 1, .filmPath = "a.mkv", .filmFps = 7}}},
      {{"--film=a.webm", "--film-scale", "3", "--fps=70"},
       Action::run,
       "",
       {.record = {.filmPath = "a.webm", .filmFps = 70, .filmScale = 3}}},
      {{"--film", "a.mp4", "--gif", "a.gif", "--out", "p"},
       Action::run,
       "",
       {.record = {.outDir = "p", .gifPath = "a.gif", .filmPath = "a.mp4"}}},
      {{"--film", "show.avi"},
       Action::fail,
       "--film wants a file whose name ends in .mp4, .webm or .mkv, not \"show.avi\""},
      {{"--film", "mp4"},
       Action::fail,
       "--film wants a file whose name ends in .mp4, .webm or .mkv, not \"mp4\""},
      {{"--film", "a.mp4", "--fps", "0"},
       Action::fail,
       "--fps wants a whole number from 1 to 70, not \"0\""},
      {{"--film", "a.mp4", "--fps", "71"},
       Action::fail,
       "--fps wants a whole number from 1 to 70, not \"71\""},
      {{"--film", "a.mp4", "--fps", "2.5"},
       Action::fail,
       "--fps wants a whole number from 1 to 70, not \"2.5\""},
      {{"--film", "a.mp4", "--film-scale", "4"},
       Action::fail,
       "--film-scale wants a whole number from 1 to 3, not \"4\""},
      {{"--report", "--fps", "30"}, Action::fail, "--fps needs --film FILE"},
      {{"--film", "a.mkv", "--film-scale", "2"},
       Action::fail,
       "--film-scale needs an .mp4 or .webm --film FILE; the .mkv film is 640x480"},
      {{"--gif", "f.gif", "--scene", "05-circles"},
       Action::fail,
       "--scene wants a scene from 01-title to 13-closing (see --help), not \"05-circles\""},
      {{"--out", ""}, Action::fail, "--out wants a folder, not \"\""},
      {{"--gif="}, Action::fail, "--gif wants a file, not \"\""},
      {{"--out"}, Action::fail, "--out needs a value: --out DIR"},
      {{"--report", "--speed", "32"},
       Action::fail,
       "--speed wants a number from 0.25 to 16, not \"32\""},
      {{"--report", "--time", "12:00:00"},
       Action::fail,
       "--time wants HH:MM:SS.cc from 00:00:00.00 to 23:59:59.99, not \"12:00:00\""},
      {{"--report=yes"}, Action::fail, "--report takes no value"},
      {{"--fullscreen", "--report"}, Action::fail, "unknown option \"--fullscreen\" (see --help)"},
      {{"--report", "pictures"},
       Action::fail,
       "unexpected argument \"pictures\": nimbrel-record takes options only (see --help)"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(Joined(c.arguments));
    const RecordCommandLine parsed = ParseRecordCommandLine(c.arguments);
    ExpectOutcome(parsed.outcome, c.action, c.text);
    if (c.action == Action::run) {
      // Short names for the two sides; parsed lives until the end of this turn of the loop, so the
      // reference to its part stays valid.
      const RecordOptions& got = parsed.request.record;
      const RecordOptions& want = c.request.record;
      EXPECT_EQ(Fields(got.time), Fields(want.time));
      EXPECT_EQ(got.outDir, want.outDir);
      EXPECT_EQ(got.gifPath, want.gifPath);
      // The scene is an index from 0 while the names count from 01: "02-card1" is 1 and
      // "13-closing" is 12. The same field serves a film, as the case with --film and --scene
      // expects.
      EXPECT_EQ(got.gifScene, want.gifScene);
      EXPECT_EQ(got.iconDir, want.iconDir);
      EXPECT_EQ(got.filmPath, want.filmPath);
      EXPECT_EQ(got.filmFps, want.filmFps);
      EXPECT_EQ(got.filmScale, want.filmScale);
      EXPECT_EQ(parsed.request.report, c.request.report);
      // Exact equality works here as well, as the speeds given, 4 and 0.25, have exact binary
      // values.
      EXPECT_EQ(parsed.request.speed, c.request.speed);
    }
  }
}

// The text must be HH:MM:SS.cc to the character. "-1:00:00.00", "+1:00:00.00" and " 1:00:00.00"
// all have the right length of 11, and a general number reader could take their first two
// characters as 1 or -1, so they show that each place must hold a digit. "12.00:00:00" has the
// right length and digits but its separators in the wrong places.
TEST(TimeOfDay, ReadsTwoDigitsToEachFieldWithinItsRange) {
  const struct {
    std::string_view text;
    // Nothing here means that the text must be refused.
    std::optional<LocalTime> time;
  } cases[] = {
      {"00:00:00.00", LocalTime{0, 0, 0, 0}},
      {"23:59:59.99", LocalTime{23, 59, 59, 99}},
      {"00:16:02.56", LocalTime{0, 16, 2, 56}},
      {"24:00:00.00", std::nullopt},
      {"12:60:00.00", std::nullopt},
      {"12:00:60.00", std::nullopt},
      {"1:00:00.00", std::nullopt},
      {"12:00:00", std::nullopt},
      {"12:00:00.000", std::nullopt},
      {"12:00:00.0a", std::nullopt},
      {"-1:00:00.00", std::nullopt},
      {"12:-1:00.00", std::nullopt},
      {"+1:00:00.00", std::nullopt},
      {" 1:00:00.00", std::nullopt},
      {"12.00:00:00", std::nullopt},
      {"12:00:00,00", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Both sides go through Fields, so a refusal matches an expected refusal, and a time read
    // wrongly differs in the field at fault.
    EXPECT_EQ(Fields(ParseTimeOfDay(c.text)), Fields(c.time));
  }
}

// Control characters come out as \n, \t and \r or as \x with two lower-case hex digits, and quotes
// and backslashes get a backslash, so the quoted text shows where it ends. Well-formed UTF-8
// letters are kept, while bytes that are not valid UTF-8, such as an overlong form, a surrogate or
// a sequence cut short, are escaped byte by byte.
TEST(QuoteArgument, EscapesWhatATerminalWouldActOnAndCutsLongArguments) {
  // Must stay longer than maxQuotedBytes: the "long" case expects a cut, so raising that limit to
  // 300 or more means lengthening this too.
  const std::string longA(300, 'a');
  // The quotes and dots come on top of maxQuotedBytes. The dots stand after the closing quote,
  // which tells a cut argument from one that itself ends in dots.
  const std::string cutA = "\"" + std::string(maxQuotedBytes, 'a') + "\"...";
  // Leaves room for one more byte. The two-byte letter \xc3\xa9 added to it would end one byte
  // past the limit, so the whole letter is dropped; cutting at exactly maxQuotedBytes would leave
  // half a character behind.
  const std::string nearlyFull = std::string(maxQuotedBytes - 1, 'a');
  // Some literals below are split in two because a \x escape takes in every hex digit that
  // follows: "\x9b2J" would read 9b2 as one number, and the b after \xae would be swallowed
  // likewise. "\x1b[2J" needs no split, as [ is not a hex digit.
  const struct {
    const char* name;
    // Strings rather than views, because several cases are built with +; a view of such a
    // temporary would dangle once the table is set up.
    std::string argument, quoted;
  } cases[] = {
      {"plain", "--bogus", "\"--bogus\""},
      {"empty", "", "\"\""},
      {"spaces stay", "a b", "\"a b\""},
      {"escape sequence", "\x1b[2J\x1b[H", "\"\\x1b[2J\\x1b[H\""},
      {"line controls", "a\nb\tc\rd", "\"a\\nb\\tc\\rd\""},
      {"bell and DEL", "\a\x7f", "\"\\x07\\x7f\""},
      {"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
      {"UTF-8 letters stay", "h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"h\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"C1 control (CSI) in UTF-8",
       "\xc2\x9b"
       "2J",
       "\"\\xc2\\x9b"
       "2J\""},
      {"a lone C1 byte",
       "\x9b"
       "2J",
       "\"\\x9b"
       "2J\""},
      {"right-to-left override",
       "a\xe2\x80\xae"
       "b",
       "\"a\\xe2\\x80\\xae"
       "b\""},
      {"line separator", "\xe2\x80\xa8", "\"\\xe2\\x80\\xa8\""},
      {"isolate", "\xe2\x81\xa6", "\"\\xe2\\x81\\xa6\""},
      {"not UTF-8", "\xff\xfe", "\"\\xff\\xfe\""},
      {"overlong slash", "\xc0\xaf", "\"\\xc0\\xaf\""},
      {"surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
      {"beyond U+10FFFF", "\xf4\x90\x80\x80", "\"\\xf4\\x90\\x80\\x80\""},
      {"cut sequence", "a\xe2\x82", "\"a\\xe2\\x82\""},
      {"exactly the limit", std::string(maxQuotedBytes, 'a'),
       "\"" + std::string(maxQuotedBytes, 'a') + "\""},
      {"long", longA, cutA},
      {"cut before a character that would cross the limit", nearlyFull + "\xc3\xa9",
       "\"" + nearlyFull + "\"..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteArgument(c.argument), c.quoted);
  }
}

// Every code point that reorders the text around it or breaks the line, as
// its UTF-8 bytes, is escaped; its neighbours that only draw are kept.
TEST(QuoteArgument, EscapesEveryBidirectionalAndLineControl) {
  // The expected text has one escape for each UTF-8 byte, not one for each code point. U+202E has
  // the bits 0010, 000000 and 101110, encoded as e2 80 ae, and so appears as \xe2\x80\xae. The
  // rows that end in "stays" guard against escaping too wide a range: U+061B and U+061D lie
  // directly on either side of the escaped U+061C.
  const struct {
    const char* name;
    std::string utf8, quoted;
  } cases[] = {
      {"U+061C Arabic letter mark", "\xd8\x9c", "\"\\xd8\\x9c\""},
      {"U+200E left-to-right mark", "\xe2\x80\x8e", "\"\\xe2\\x80\\x8e\""},
      {"U+200F right-to-left mark", "\xe2\x80\x8f", "\"\\xe2\\x80\\x8f\""},
      {"U+2028 line separator", "\xe2\x80\xa8", "\"\\xe2\\x80\\xa8\""},
      {"U+2029 paragraph separator", "\xe2\x80\xa9", "\"\\xe2\\x80\\xa9\""},
      {"U+202A left-to-right embedding", "\xe2\x80\xaa", "\"\\xe2\\x80\\xaa\""},
      {"U+202B right-to-left embedding", "\xe2\x80\xab", "\"\\xe2\\x80\\xab\""},
      {"U+202C pop directional formatting", "\xe2\x80\xac", "\"\\xe2\\x80\\xac\""},
      {"U+202D left-to-right override", "\xe2\x80\xad", "\"\\xe2\\x80\\xad\""},
      {"U+202E right-to-left override", "\xe2\x80\xae", "\"\\xe2\\x80\\xae\""},
      {"U+2066 left-to-right isolate", "\xe2\x81\xa6", "\"\\xe2\\x81\\xa6\""},
      {"U+2067 right-to-left isolate", "\xe2\x81\xa7", "\"\\xe2\\x81\\xa7\""},
      {"U+2068 first strong isolate", "\xe2\x81\xa8", "\"\\xe2\\x81\\xa8\""},
      {"U+2069 pop directional isolate", "\xe2\x81\xa9", "\"\\xe2\\x81\\xa9\""},
      {"U+061B Arabic semicolon stays", "\xd8\x9b", "\"\xd8\x9b\""},
      {"U+061D Arabic end of text mark stays", "\xd8\x9d", "\"\xd8\x9d\""},
      {"U+2010 hyphen stays", "\xe2\x80\x90", "\"\xe2\x80\x90\""},
      {"U+2070 superscript zero stays", "\xe2\x81\xb0", "\"\xe2\x81\xb0\""},
  };
  for (const auto& c : cases) {
    // The name carries the code point into the failure message, where the characters themselves
    // may be invisible or may reorder the text around them.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(QuoteArgument(c.utf8), c.quoted);
  }
}

}  // namespace
}  // namespace nimbrel
