// Every test of this program keeps its config.ini in a private folder: the main view reads and saves
// the settings file, and no test may touch the user's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/kd_main_view/main_view_fixture.h"
#include "tests/support/temp_dir.h"

namespace {

class private_data_home : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("XDG_DATA_HOME", folder.path().c_str(), 1);
    kd::test::shared_memory_pool();
  }

 private:
  kavo::test::temp_dir folder;
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new private_data_home);

}  // namespace
