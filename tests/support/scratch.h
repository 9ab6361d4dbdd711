// A folder of the test's own under the system's temporary folder, made empty
// for each test and removed with everything in it afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace nimbrel::testing {

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A test that works in a scratch folder.
class ScratchTest : public ::testing::Test {
 protected:
  const std::filesystem::path& Scratch() const { return scratch_.Path(); }

 private:
  ScratchFolder scratch_;
};

// The names in a folder; none when it does not exist.
std::set<std::string> Listing(const std::filesystem::path& folder);

// A file's bytes, as far as they could be read; empty when it cannot be
// opened.
std::string ReadFile(const std::filesystem::path& path);

}  // namespace nimbrel::testing
