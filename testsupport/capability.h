// Skips the running GoogleTest case for a missing capability of this machine.
#pragma once

#include <gtest/gtest.h>

// `name` is one of the names that testsupport/capabilities lists: a test skips for nothing else.
// scripts/test reports every skip, fails one without such a name and, in CI, one for a
// capability the machine has. More detail may follow with <<.
#define KELO_SKIP_MISSING(name) GTEST_SKIP() << "missing capability: " name "; "

// Code page 936 as the ANSI code page: under Wine the locale zh_CN.UTF-8 gives it, natively the
// process switches to zh_CN.GBK. Tests that need it have "CodePage936" in their names, and under
// Wine only the suites' code page 936 run takes them.
#if defined(_WIN32)
#define KELO_CP936 "cp936-locale"
#else
#define KELO_CP936 "gbk-locale"
#endif
