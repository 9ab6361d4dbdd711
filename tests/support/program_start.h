// The base of the tests that run the show's services or effects in this
// process: each starts as the program does, with the show's state and the
// services reset and the key queue empty, on a headless host the test can
// watch through its hooks.
#pragma once

#include <gtest/gtest.h>

#include "host/headless/headless.h"
#include "services/keyboard.h"
#include "services/services.h"
#include "show/show.h"

namespace nimbrel::testing {

class ProgramStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetToProgramStart();
    keyQueue.Clear();
    SetHost(host_);
  }

  HeadlessHost host_;
};

}  // namespace nimbrel::testing
