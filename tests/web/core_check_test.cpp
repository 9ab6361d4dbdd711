// The browser's core draws what the native one does: the show built for
// WebAssembly (nimbrel_scene_hashes, run under Node) and the native recorder
// run at the same times of day, and each scene's colour indices compared by
// their hash.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/time_of_day.h"
#include "show/scenes.h"
#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"
#include "tools/recorder.h"

namespace nimbrel {
namespace {

namespace fs = std::filesystem;

// One line of nimbrel_scene_hashes: name, size and FNV-1a hash.
std::string SceneLine(std::string_view name, const IndexedImage& picture) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const std::uint8_t pixel : picture.pixels) hash = (hash ^ pixel) * 0x100000001b3u;
  char line[96];
  std::snprintf(line, sizeof line, "%.*s %dx%d %016" PRIx64, static_cast<int>(name.size()),
                name.data(), picture.width, picture.height, hash);
  return line;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  return lines;
}

class CoreCheckTest : public ::testing::TestWithParam<const char*> {
 protected:
  testing::ScratchFolder scratch_;
};

TEST_P(CoreCheckTest, WebAssemblyScenesHashAsTheRecordersPictures) {
  ASSERT_TRUE(fs::exists(NIMBREL_WEB_CORE_CHECK))
      << NIMBREL_WEB_CORE_CHECK << " is missing: `make web` builds it";
  const std::string time = GetParam();
  const fs::path& out = scratch_.Path();
  RecordOptions options;
  options.time = ParseTimeOfDay(time);
  options.outDir = out;
  ASSERT_EQ(RecordShow(options), 0);
  std::vector<std::string> expected;
  for (const Scene& scene : scenes) {
    const fs::path png = out / (std::string(scene.name) + ".png");
    expected.push_back(SceneLine(scene.name, testing::ReadPng(png.string())));
  }

  // Without the flag, the loader of emscripten 3.1.6 tries fetch() on the
  // module's file path under Node.
  const testing::ProgramRun web =
      testing::RunProgram(NIMBREL_NODE, {"--no-experimental-fetch", NIMBREL_WEB_CORE_CHECK, time});
  EXPECT_EQ(web.exitStatus, 0) << web.err;
  EXPECT_EQ(Lines(web.out), expected) << web.out << web.err;
}

// Midnight and a second and a bit (a seed with few bits), noon, an evening.
INSTANTIATE_TEST_SUITE_P(TimesOfDay, CoreCheckTest,
                         ::testing::Values("00:00:01.70", "12:00:00.00", "19:47:23.51"),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) c = c == ':' || c == '.' ? '_' : c;
                           return "At" + name;
                         });

}  // namespace
}  // namespace nimbrel
