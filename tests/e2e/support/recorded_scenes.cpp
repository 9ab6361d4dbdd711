/*
 * Runs the recorder on the first request and serves that and later requests from the PNG files it
 * wrote, one named after each scene.
 */
#include "tests/e2e/support/recorded_scenes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>

#include "tests/support/picture.h"
#include "tests/support/program.h"
#include "tests/support/scratch.h"

namespace nimbrel::testing {

namespace {

const std::filesystem::path& RecordedPictures() {
  static const ScratchFolder pictures;
  static std::once_flag recorded;
  // A failed run is reported but still counts as done, so later calls do not repeat it.
  std::call_once(recorded, [] {
    const ProgramRun run =
        RunRecorder({"--time", "12:00:00.00", "--out", pictures.Path().string()});
    EXPECT_EQ(run.exitStatus, 0) << "nimbrel-record: " << run.err;
  });
  return pictures.Path();
}

}  // namespace

IndexedImage RecordedScene(const Scene& scene) {
  return ReadPng((RecordedPictures() / (std::string(scene.name) + ".png")).string());
}

}  // namespace nimbrel::testing
