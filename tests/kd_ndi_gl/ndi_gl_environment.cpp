// Every test of this program sends to the NDI recorder, chosen at the first NDI call, so the choice is
// made here by a static initializer before any test runs. The main view saves its settings at
// shutdown: config.ini lives in a private folder, never the user's.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace ndi_gl_environment {

class private_data_home : public ::testing::Environment {
 public:
  void SetUp() override { setenv("XDG_DATA_HOME", folder.path().c_str(), 1); }

 private:
  kavo::test::temp_dir folder;
};

const bool chosen = [] {
  setenv("KAVO_NDI_BACKEND", "recorder", 1);
  ::testing::AddGlobalTestEnvironment(new private_data_home);
  return true;
}();

}  // namespace ndi_gl_environment
