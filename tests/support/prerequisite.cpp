#include "tests/support/prerequisite.h"

#include <cstdlib>
#include <cstring>

namespace kavo::test {

bool running_under_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && (std::strcmp(ci, "true") == 0 || std::strcmp(ci, "1") == 0);
}

}  // namespace kavo::test
