// The fault switches of the OpenCL path, set from the environment when this test bundle loads: the
// shipped bundle has no such file, so nothing there ever sets them.
#include <cstdlib>
#include <cstring>

#include "OFX/src/cl/cl_test_switches.h"

namespace {

bool cl_switched_on(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

struct cl_switches_from_environment {
  cl_switches_from_environment() {
    cl_faults().broken_compact_kernel.store(cl_switched_on("KAVO_TEST_CL_BROKEN_KERNEL"));
    cl_faults().callback_refused.store(cl_switched_on("KAVO_TEST_CL_CALLBACK_REFUSED"));
  }
} s_cl_switches_from_environment;

}  // namespace
