// nimbrel-record, run as the built program: the pictures it writes, and how it
// refuses bad arguments and reports a picture it cannot write.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "show/scenes.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "tests/support/screens.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

using Outcome = testing::ProgramRun;
using testing::Listing;
using testing::ReadFile;

// Each test runs the recorder as a separate process and judges it by its exit status, its two
// output streams and the files it leaves under Scratch().
class RecorderTest : public testing::ScratchTest {};

// One line on stderr, from the program, naming the problem.
void ExpectOneLineNaming(const Outcome& outcome, std::string_view problem) {
  // A refusal needs a non-zero status and an empty stdout, so a message sent to the wrong stream
  // fails here.
  EXPECT_NE(outcome.exitStatus, 0);
  EXPECT_EQ(outcome.out, "");
  EXPECT_TRUE(outcome.err.starts_with("nimbrel-record: ")) << outcome.err;
  EXPECT_TRUE(outcome.err.ends_with("\n")) << outcome.err;
  // Together with the check that the text ends in a newline, a count of one rules out a second
  // line, such as a usage text after the message.
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
  EXPECT_NE(outcome.err.find(problem), std::string::npos)
      << "'" << outcome.err << "' does not name " << problem;
}

TEST_F(RecorderTest, WritesEveryScenesPictureAsAnIndexedPng) {
  const fs::path out = Scratch() / "pictures";
  // The time is fixed because the effects depend on the time of day; it must stay equal to the
  // LocalTime given to the in-process show below.
  const Outcome outcome = testing::RunRecorder({"--time", "12:00:00.00", "--out", out.string()});
  ASSERT_EQ(outcome.exitStatus, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");

  // Comparing whole sets makes an extra file, such as a leftover temporary one, fail just as a
  // missing picture does.
  EXPECT_EQ(Listing(out), (std::set<std::string>{
                              "01-title.png", "02-card1.png", "03-grey-fade-in.png", "04-card2.png",
                              "05-circle-fill.png", "06-card3.png", "07-bouncing-line.png",
                              "08-card4.png", "09-circles-of-phear.png", "10-card5.png",
                              "11-pillar-generator.png", "12-credits.png", "13-closing.png"}));

  // The same show in this process, at the same time of day, for the effects.
  std::vector<testing::Removal> removals;
  ASSERT_EQ(testing::RunShowCapturingScreens(LocalTime{12, 0, 0, 0}, removals), 0);
  // EndingRemoval counts from 1, so the last scene's value is also the number of screens captured.
  // The test stops here on a mismatch, because the loop indexes removals with EndingRemoval(i) -
  // 1.
  ASSERT_EQ(removals.size(), EndingRemoval(scenes.size() - 1));

  for (std::size_t i = 0; i < scenes.size(); ++i) {
    const Scene& scene = scenes[i];
    SCOPED_TRACE(scene.name);
    const fs::path path = out / (std::string(scene.name) + ".png");
    if (!fs::exists(path)) continue;  // the listing has said so
    const IndexedImage picture = testing::ReadPng(path.string());
    // A scene with rows is checked as a 640 x 480 text screen in 16 colours, built from those
    // rows; one without is an effect, 320 x 200 in 256 colours, checked against the captured
    // screen.
    const bool textScreen = !scene.rows.empty();
    EXPECT_EQ(picture.width, textScreen ? 640 : 320);
    EXPECT_EQ(picture.height, textScreen ? 480 : 200);
    EXPECT_EQ(picture.palette.size(), textScreen ? 16u : 256u);
    // The pictures carry the palette too: SamePicture compares it.
    const IndexedImage expected = textScreen ? testing::TextScreen(ScreenMode::vga12h, scene.rows)
                                             : removals[EndingRemoval(i) - 1].picture;
    EXPECT_SAME_PICTURE(picture, expected, "recorded-" + std::string(scene.name));
  }
}

TEST_F(RecorderTest, HelpPrintsTheUsage) {
  const Outcome outcome = testing::RunRecorder({"--help"});
  EXPECT_EQ(outcome.exitStatus, 0);
  EXPECT_TRUE(outcome.out.starts_with("Usage: nimbrel-record")) << outcome.out;
  EXPECT_EQ(outcome.err, "");
}

// One bad command line and the text its message must contain. The placeholder OUT is replaced only
// in the first test that uses this type; the second puts real paths in directly.
struct BadArguments {
  const char* name;
  std::vector<std::string> arguments;  // OUT stands for a folder that does not exist yet
  std::string problem;                 // named in the message
};

TEST_F(RecorderTest, RefusesBadArgumentsLeavingNothingBehind) {
  const std::string out = (Scratch() / "out").string();
  // A bad time must be quoted as it was typed, while a missing flag, a missing value or an empty
  // time is named by its flag. The hour, minute and second cases 24, 60 and 60 are each the first
  // value out of range.
  const BadArguments cases[] = {
      {"unknown flag", {"--bogus", "--out", "OUT"}, "--bogus"},
      {"no arguments", {}, "--out"},
      {"missing --out", {"--time", "12:00:00.00"}, "--out"},
      {"--out without its value", {"--time", "12:00:00.00", "--out"}, "--out"},
      {"--time without its value", {"--out", "OUT", "--time"}, "--time"},
      {"no hundredths", {"--time", "12:00:00", "--out", "OUT"}, "12:00:00"},
      {"hour 24", {"--time", "24:00:00.00", "--out", "OUT"}, "24:00:00.00"},
      {"minute 60", {"--time", "12:60:00.00", "--out", "OUT"}, "12:60:00.00"},
      {"second 60", {"--time", "12:00:60.00", "--out", "OUT"}, "12:00:60.00"},
      {"one-digit hour", {"--time", "1:00:00.00", "--out", "OUT"}, "1:00:00.00"},
      {"letter in the hundredths", {"--time", "12:00:00.0a", "--out", "OUT"}, "12:00:00.0a"},
      {"negative hour", {"--time", "-1:00:00.00", "--out", "OUT"}, "-1:00:00.00"},
      {"negative minute", {"--time", "12:-1:00.00", "--out", "OUT"}, "12:-1:00.00"},
      {"wrong separator", {"--time", "12.00:00:00", "--out", "OUT"}, "12.00:00:00"},
      {"empty time", {"--time", "", "--out", "OUT"}, "--time"},
  };
  for (const BadArguments& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = c.arguments;
    for (std::string& argument : arguments) {
      // Only an argument that is exactly OUT is replaced, in a copy, since the table is const.
      if (argument == "OUT") argument = out;
    }
    ExpectOneLineNaming(testing::RunRecorder(arguments), c.problem);
    // The parent folder is listed, so an out folder that was created shows up even if it is empty.
    EXPECT_TRUE(Listing(Scratch()).empty());
    // Clears what a failed case left, so that it does not fail the cases after it; when nothing is
    // there this does nothing.
    fs::remove_all(out);
  }
}

TEST_F(RecorderTest, RefusesAnOutFolderItCannotMakeOrWrite) {
  const fs::path file = Scratch() / "file";
  // The unnamed stream is closed at the end of this statement, so the text is in the file before
  // the recorder runs.
  std::ofstream(file) << "not a folder";
  // /proc refuses new files even to root, which a folder with its write permission removed would
  // not. No case gives --time, and the message must still name the folder.
  const BadArguments cases[] = {
      {"under a regular file", {"--out", (file / "out").string()}, (file / "out").string()},
      {"a regular file", {"--out", file.string()}, file.string()},
      {"a folder that takes no files", {"--out", "/proc"}, "/proc"},
      {"under a folder that takes none", {"--out", "/proc/nimbrel-out"}, "/proc/nimbrel-out"},
  };
  for (const BadArguments& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectOneLineNaming(testing::RunRecorder(c.arguments), c.problem);
    EXPECT_EQ(Listing(Scratch()), (std::set<std::string>{"file"}));
    EXPECT_EQ(ReadFile(file), "not a folder");
  }
  // This path lies outside the scratch folder, so the listings above would not show it.
  EXPECT_FALSE(fs::exists("/proc/nimbrel-out"));
}

TEST_F(RecorderTest, PictureThatCannotBeWrittenLeavesNoHalfFile) {
  const fs::path out = Scratch() / "pictures";
  const std::string first = std::string(scenes.front().name) + ".png";
  // Creates a folder named like the first picture, 01-title.png, and the out folder above it.
  fs::create_directories(out / first);  // the finished file cannot take its place
  const Outcome outcome = testing::RunRecorder({"--time", "12:00:00.00", "--out", out.string()});
  ExpectOneLineNaming(outcome, first);
  // The blocking folder is the sole entry, so no temporary file stayed and no later scene's
  // picture was written after the failure.
  EXPECT_EQ(Listing(out), (std::set<std::string>{first}));
  EXPECT_TRUE(fs::is_directory(out / first));
  EXPECT_TRUE(Listing(out / first).empty());
}

}  // namespace
}  // namespace nimbrel
