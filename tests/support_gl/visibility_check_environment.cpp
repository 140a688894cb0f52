// Linked into every program of GL tests: the check that a texture read on another context waited for
// its writer is on (release builds included), and each violation fails the test that caused it. GL
// debug messages arrive synchronously, at the call that caused them.
#include <gtest/gtest.h>

#include "system/backends/gl_texture_writers.h"
#include "system/backends/gl_thread_context.h"

namespace {

class visibility_check_environment : public testing::Environment {
 public:
  void SetUp() override {
    kavo::system::set_synchronous_debug_output(true);
    kavo::system::set_texture_visibility_check(true);
    kavo::system::set_texture_visibility_violation_handler(
        [](const kavo::fbstring& message) { ADD_FAILURE() << message; });
  }
};

[[maybe_unused]] testing::Environment* const g_environment =
    testing::AddGlobalTestEnvironment(new visibility_check_environment);

}  // namespace
