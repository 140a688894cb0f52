// The fault switches of the OpenGL path, set from the environment when this test bundle loads: the
// shipped bundle has no such file, so nothing there ever sets them.
#include <cstdlib>
#include <cstring>

#include "OFX/src/gl/gl_test_switches.h"

namespace {

bool switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

struct switches_from_environment {
  switches_from_environment() {
    gl_faults().broken_compact_kernel.store(switched_on("KAVO_TEST_GL_BROKEN_KERNEL"));
    gl_faults().no_completion_context.store(switched_on("KAVO_TEST_GL_NO_SIDE_CONTEXT"));
    gl_faults().gl_error_in_compaction.store(switched_on("KAVO_TEST_GL_ERROR_IN_COMPACTION"));
    gl_faults().fence_wait_fails.store(switched_on("KAVO_TEST_GL_FENCE_WAIT_FAILS"));
  }
} s_switches_from_environment;

}  // namespace
