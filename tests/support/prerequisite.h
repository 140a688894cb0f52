#pragma once
// For tests that need something of the machine: an X display, a test corpus, root. Under CI (CI set in
// the environment, other than "false" or "0") every prerequisite must be there, so a missing one fails
// the test and names it: CI is never green by skipping. Elsewhere the test is skipped, and the skip
// says how to get what is missing.
//
//   KAVO_REQUIRE_PREREQUISITE(display != nullptr, "an X display", "run under scripts/with_xvfb.sh");
//
// Like GTEST_SKIP it returns from the function it stands in (a test body or SetUp).
#include <gtest/gtest.h>

namespace kavo::test {

// True when the environment marks a CI run.
bool prerequisites_required();

}  // namespace kavo::test

#define KAVO_REQUIRE_PREREQUISITE(present, missing, how_to_get)                                              \
  do {                                                                                                       \
    if (!(present)) {                                                                                        \
      if (::kavo::test::prerequisites_required())                                                            \
        GTEST_FAIL() << "missing prerequisite: " << (missing) << " (under CI every prerequisite is required; " \
                     << (how_to_get) << ")";                                                                 \
      GTEST_SKIP() << "missing prerequisite: " << (missing) << "; " << (how_to_get);                         \
    }                                                                                                        \
  } while (false)

// The prerequisite of the x11-labelled tests.
#define KAVO_REQUIRE_X_DISPLAY(present) \
  KAVO_REQUIRE_PREREQUISITE(present, "an X display", "run under scripts/with_xvfb.sh, which starts a private Xvfb")
