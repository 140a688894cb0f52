// The tests' prerequisite rule (tests/support/prerequisite.h), checked in the core program, which links
// the support library like every other: under CI a missing prerequisite is a failure that names it,
// elsewhere a skip that says how to get it.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/prerequisite.h"

namespace {

// A function of its own, because gtest's fatal failures and skips return from the function they
// stand in. The test body carries on after the call and can inspect what was reported.
void needs_the_thing(bool present) {
  KAVO_REQUIRE_PREREQUISITE(present, "the thing", "scripts/get_thing.sh fetches it");
}

class prerequisite_rule : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* ci = std::getenv("CI")) saved = ci;
  }
  void TearDown() override {
    if (saved) {
      setenv("CI", saved->c_str(), 1);
    } else {
      unsetenv("CI");
    }
  }
  // Null removes the variable, which is a different case from setting it to an empty string.
  void set_ci(const char* value) {
    if (value) {
      setenv("CI", value, 1);
    } else {
      unsetenv("CI");
    }
  }
  // Stays empty when CI was not set, so that teardown removes the variable instead of leaving an
  // empty one behind.
  std::optional<std::string> saved;
};

TEST_F(prerequisite_rule, a_missing_prerequisite_fails_under_ci_and_is_skipped_elsewhere) {
  const struct {
    const char* ci;
    bool required;
  } cases[] = {
      {"true", true}, {"TRUE", true}, {"1", true}, {"yes", true},
      {nullptr, false}, {"", false}, {"false", false}, {"0", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ci ? c.ci : "(unset)");
    set_ci(c.ci);
    EXPECT_EQ(kavo::test::prerequisites_required(), c.required);

    ::testing::TestPartResultArray results;
    {
      ::testing::ScopedFakeTestPartResultReporter intercept(
          ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
      // Both calls report into the array while the interceptor is in scope. Without it the
      // deliberate failure would count against this test.
      needs_the_thing(true);
      needs_the_thing(false);
    }
    // Fatal, because the next line reads entry 0 and needs it to exist.
    ASSERT_EQ(results.size(), 1) << "a present prerequisite reports nothing";
    const auto& result = results.GetTestPartResult(0);
    EXPECT_EQ(result.type(), c.required ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip);
    const std::string message = result.message();
    EXPECT_NE(message.find("missing prerequisite: the thing"), std::string::npos) << message;
    EXPECT_NE(message.find("scripts/get_thing.sh fetches it"), std::string::npos) << message;
  }
}

}  // namespace
