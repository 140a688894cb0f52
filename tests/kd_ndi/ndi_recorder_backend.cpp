// Every test of this program sends to the NDI recorder, and the frames it pushes draw their buffers
// from one memory pool. The backend is chosen at the first NDI call, so the choice is made here, by a
// static initializer, before main and any test runs.
#include <gtest/gtest.h>

#include <cstdlib>

#include "system/memory/memory_pool.h"

namespace ndi_recorder_backend {

// Not initialised: every range comes from the heap, with the range header and reference count the
// output gives back through, and a forgotten one shows up in the address sanitizer's leak report.
kavo::system::memory_pool test_pool;

class pool_environment : public ::testing::Environment {
 public:
  void SetUp() override { kavo::system::memory_pool::ptr = &test_pool; }
  void TearDown() override { kavo::system::memory_pool::ptr = nullptr; }
};

const bool chosen = [] {
  setenv("KAVO_NDI_BACKEND", "recorder", 1);
  ::testing::AddGlobalTestEnvironment(new pool_environment);
  return true;
}();

}  // namespace ndi_recorder_backend
