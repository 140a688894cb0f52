// NDIlib_initialize and NDIlib_destroy are counted: each destroy undoes one successful initialize, and
// a destroy with none outstanding does nothing (the backend rows show it never reaches a runtime).
#include <gtest/gtest.h>

#include <string>

#include "platform/ndi/ndi_lib.h"
#include "platform/ndi/ndi_status.h"

namespace kavo_ndi_initialize_counting {

struct counting_row {
  const char* calls;  // 'i' initialize, 'd' destroy, in order
  int outstanding;
};

void PrintTo(const counting_row& row, std::ostream* out) { *out << '"' << row.calls << '"'; }

class ndi_initialize_counting : public testing::TestWithParam<counting_row> {};

TEST_P(ndi_initialize_counting, outstanding_initializations_follow_the_calls) {
  while (kavo::platform::ndi::outstanding_initializations() > 0) NDIlib_destroy();
  for (const char* call = GetParam().calls; *call != '\0'; ++call) {
    if (*call == 'i') {
      EXPECT_TRUE(NDIlib_initialize());
    } else {
      NDIlib_destroy();
    }
  }
  EXPECT_EQ(kavo::platform::ndi::outstanding_initializations(), GetParam().outstanding);
}

INSTANTIATE_TEST_SUITE_P(sequences, ndi_initialize_counting,
                         testing::Values(counting_row{"", 0}, counting_row{"i", 1}, counting_row{"id", 0},
                                         counting_row{"d", 0}, counting_row{"ddi", 1}, counting_row{"iid", 1},
                                         counting_row{"iiddd", 0}, counting_row{"iddi", 1}));

}  // namespace kavo_ndi_initialize_counting
