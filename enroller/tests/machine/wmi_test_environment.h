// Prepares the test process as the console does before any WMI query (COM on Windows, the
// locale on Linux); include once per test program that reaches WMI.
#pragma once

#include <gtest/gtest.h>

#include "console/console.h"

namespace {

class ProcessSetup : public ::testing::Environment {
  public:
    void SetUp() override { PrepareProcess(); }
};
const auto* const kProcessSetup = ::testing::AddGlobalTestEnvironment(new ProcessSetup);

}  // namespace
