// The documented figures of the period machine, held to the program: the
// README's table of the scenes against nimbrel-record --report, to the
// millisecond, and docs/pace.md's table of what each piece of work costs
// against what the services charge. A change of any cost, or of how often one
// is charged, fails one of them; the failure prints the rows the document
// should have.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "effects/inner_delay.h"
#include "services/circle.h"
#include "services/services.h"
#include "show/scenes.h"
#include "tests/support/program.h"
#include "tests/support/program_start.h"
#include "tests/support/scratch.h"

namespace nimbrel {
namespace {

using Row = std::vector<std::string>;

std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return "";
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// The body of the Markdown table whose header row starts with `header`: its
// rows' cells, trimmed.
std::vector<Row> MarkdownTable(const std::string& text, std::string_view header) {
  std::vector<Row> rows;
  std::istringstream lines(text);
  std::string line;
  bool inTable = false;
  int skip = 0;
  while (std::getline(lines, line)) {
    if (!inTable) {
      if (line.starts_with(header)) inTable = true, skip = 1;  // and the line under it
      continue;
    }
    if (skip > 0) {
      --skip;
      continue;
    }
    if (!line.starts_with("|")) break;
    Row row;
    std::size_t start = 1;
    for (std::size_t bar; (bar = line.find('|', start)) != std::string::npos; start = bar + 1) {
      row.push_back(Trimmed(std::string_view(line).substr(start, bar - start)));
    }
    rows.push_back(row);
  }
  return rows;
}

const std::string readme = testing::ReadFile(NIMBREL_SOURCE_DIR "/README.md");
const std::string paceNotes = testing::ReadFile(NIMBREL_SOURCE_DIR "/docs/pace.md");

std::string Joined(const Row& row) {
  std::string text = "|";
  for (const std::string& cell : row) text += " " + cell + " |";
  return text;
}

TEST(DocumentedPace, TheScenesTableIsTheRecordersReportAtNoon) {
  const testing::ProgramRun run = testing::RunRecorder({"--time", "12:00:00.00", "--report"});
  ASSERT_EQ(run.exitStatus, 0) << run.err;

  // The README's columns: scene, mode, shows, start, length.
  std::vector<Row> expected;
  std::istringstream report(run.out);
  bool startKnown = true;  // counted from the Enter at the title
  for (const Scene& scene : scenes) {
    std::string name, start, length;
    report >> name >> start >> length;
    EXPECT_EQ(name, scene.name);
    if (start.starts_with("-")) start = "\u2212" + start.substr(1);
    if (!startKnown) start = "\u2014";
    if (scene.waitsForEnter) {
      length = "until Enter";
      startKnown = &scene == &scenes.front();
    } else if (length == "0.000") {
      length = "at once";
    }
    expected.push_back({"`" + std::string(scene.name) + "`",
                        scene.mode == ScreenMode::vga13h ? "13h" : "12h", std::string(scene.shows),
                        start, length});
  }

  std::vector<Row> documented = MarkdownTable(readme, "| scene | mode | shows | start (s) |");
  for (Row& row : documented) row.resize(expected.front().size());
  if (documented != expected) {
    std::string rows;
    for (const Row& row : expected) rows += Joined(row) + "\n";
    ADD_FAILURE() << "The README's table of scenes should begin its rows:\n" << rows;
  }
}

class DocumentedCostTest : public testing::ProgramStartTest {
 protected:
  // The period time that `work` takes.
  static Nanoseconds Period(const std::function<void()>& work) {
    const Nanoseconds before = periodClock.periodNs;
    work();
    return periodClock.periodNs - before;
  }
};

TEST_F(DocumentedCostTest, TheCostsTableIsWhatTheServicesCharge) {
  SetScreenMode(12);
  const Nanoseconds blankLine = Period([] { PrintLine(""); });
  const Nanoseconds fourCharacters = Period([] { PrintLine("abcd"); }) - blankLine;
  const Nanoseconds poll = Period([] { PollKey(); });
  const Nanoseconds clear = Period([] { ClearScreen(); });
  const Nanoseconds modeChange = Period([] { SetScreenMode(13); });
  const Nanoseconds plot = Period([] { PlotPixel(1, 1, 20); });
  const Nanoseconds random = Period([] { NextRandom(); });
  const Nanoseconds busyStep = Period([] { BusyDelay(2); });
  // Radius 0 takes one step round the circle, radius 1 two: eight points each.
  const Nanoseconds radius0 = Period([] { DrawCircle(160, 100, 0, 20); });
  const Nanoseconds radius1 = Period([] { DrawCircle(160, 100, 1, 20); });
  const double point = static_cast<double>(radius1 - radius0) / 8;
  // The effects count their inner delays in steps of this cost (PaceTest
  // counts the steps).
  const Nanoseconds innerStep = Period([] { InnerDelay(1); });

  const std::map<std::string, double> measuredNs = {
      {"a step of `BusyDelay`", static_cast<double>(busyStep)},
      {"a step of an effect's inner delay", static_cast<double>(innerStep)},
      {"`NextRandom`", static_cast<double>(random)},
      {"`PlotPixel`", static_cast<double>(plot)},
      {"`DrawCircle`", static_cast<double>(radius0) - 8 * point},
      {"a point of a circle (eight a step round it)", point},
      {"`PrintLine`", static_cast<double>(blankLine)},
      {"a character printed", static_cast<double>(fourCharacters) / 4},
      {"`PollKey`", static_cast<double>(poll)},
      {"`SetScreenMode`", static_cast<double>(modeChange)},
      {"`ClearScreen`", static_cast<double>(clear)},
  };

  std::map<std::string, double> documentedNs;
  for (const Row& row : MarkdownTable(paceNotes, "| work | period time (µs) |")) {
    ASSERT_EQ(row.size(), 2u) << Joined(row);
    documentedNs[row[0]] = std::stod(row[1]) * 1000;
  }
  if (documentedNs != measuredNs) {
    std::string rows;
    for (const auto& [work, ns] : measuredNs) {
      std::ostringstream us;
      us << ns / 1000;
      rows += "| " + work + " | " + us.str() + " |\n";
    }
    ADD_FAILURE() << "docs/pace.md's table of costs should have the rows:\n" << rows;
  }
}

}  // namespace
}  // namespace nimbrel
