// Test helpers of the registry suites, Windows side: the test's own Wine prefix is the scratch.
#include "platform/registry_test_support.h"

ScratchRegistry::ScratchRegistry() {}
