#pragma once
// A test that needs something from outside (an X display, a program): under CI (CI=true) a missing
// prerequisite fails the test, naming it, so CI is never green by skipping; elsewhere the test skips.
#include <gtest/gtest.h>

#include <string>

namespace kavo::test {

bool running_under_ci();

}  // namespace kavo::test

#define KAVO_REQUIRE_PREREQUISITE(available, what)                                                     \
  do {                                                                                                 \
    if (!(available)) {                                                                                \
      if (::kavo::test::running_under_ci()) FAIL() << "missing prerequisite under CI: " << (what);    \
      GTEST_SKIP() << "missing prerequisite: " << (what);                                             \
    }                                                                                                  \
  } while (false)
