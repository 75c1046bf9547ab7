// In-process door tests in a local session: each test gets its own home
// directory (HomeDir), the virtual clock, a fresh terminal and door state.
// Keys are queued as local type-ahead; output lands on the local screen model.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "door/door_state.h"
#include "platform/clock.h"
#include "terminal/terminal.h"

namespace fenk::test {

class LocalDoorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/fenk-local-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = pattern;
    platform::UseVirtualClock(platform::DateTime{1996, 5, 7, 12, 0, 0, 0, 2});
    InitTerminal();
    ResetDoorState();
    LocalMode = true;
    HomeDir = home_;
  }
  void TearDown() override {
    TypeAhead.clear();
    std::filesystem::remove_all(home_);
  }

  std::string home_;
};

}  // namespace fenk::test
