// Which preview the display pass gets and which colour space the window takes, from the preview
// settings, the frame's transfer function and the user's LUT.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "KavoDisplayCommon/main_view/main_view.h"

namespace {

using kavo::network::signal_eotf;

// The fields up to max_edr are inputs; those from pq on are what the view must report for them.
struct preview_case {
  const char* name;
  int32_t preview_input;  // 0 automatic, 1 never PQ, 2 always PQ
  signal_eotf eotf;
  int32_t preview_mode;   // 0 RAW, 1 SDR, 2 HDR
  bool lut_enabled;
  float max_edr;
  bool pq;
  bool mapping;
  float headroom;
  int32_t colorspace;  // the window's, with preview_colorspace 1
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// preview_case. Failures then print the case's name instead of its raw bytes.
void PrintTo(const preview_case& c, std::ostream* out) { *out << c.name; }

class preview_environment : public ::testing::TestWithParam<preview_case> {};

TEST_P(preview_environment, follows_the_input_the_mode_and_the_lut) {
  const preview_case& c = GetParam();
  // A new view for each case, so no headroom or colour space carries over from another one.
  kd::MainView view;
  view.settings.preview_input = c.preview_input;
  view.processing.last_header.signal_eotf = c.eotf;
  view.settings.preview_mode = c.preview_mode;
  view.user_lut.lut_enabled = c.lut_enabled;
  view.processing.max_edr = c.max_edr;
  view.settings.preview_colorspace = 1;
  // Must follow the assignments above: the headroom and colour space checked below are worked out
  // from them here.
  view.update_preview_environment();
  EXPECT_EQ(view.preview_is_pq(), c.pq);
  EXPECT_EQ(view.preview_mapping_active(), c.mapping);
  EXPECT_EQ(view.processing.edr_headroom, c.headroom);
  EXPECT_EQ(view.processing.applied_colorspace, c.colorspace);
}

// PQ input alone does not turn the mapping on: RAW mode and the user's LUT each switch it off,
// with colour spaces 0 and 1. Headroom follows max_edr only while mapping in HDR mode, and never
// drops below 1, so 0.5 becomes 1. The names double as test names, so they must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    cases, preview_environment,
    ::testing::Values(
        preview_case{"sdr_input", 0, signal_eotf::Bt709, 2, false, 4.0f, false, false, 1.0f, 1},
        preview_case{"pq_header_hdr_mode_takes_the_display_headroom", 0, signal_eotf::St2084, 2, false, 4.0f, true, true,
                     4.0f, 2},
        preview_case{"pq_header_headroom_at_least_1", 0, signal_eotf::St2084, 2, false, 0.5f, true, true, 1.0f, 2},
        preview_case{"pq_header_sdr_mode", 0, signal_eotf::St2084, 1, false, 4.0f, true, true, 1.0f, 2},
        preview_case{"pq_header_raw_mode_unmanaged", 0, signal_eotf::St2084, 0, false, 4.0f, true, false, 1.0f, 0},
        preview_case{"pq_with_the_users_lut", 0, signal_eotf::St2084, 2, true, 4.0f, true, false, 1.0f, 1},
        preview_case{"never_pq_ignores_the_header", 1, signal_eotf::St2084, 2, false, 4.0f, false, false, 1.0f, 1},
        preview_case{"always_pq", 2, signal_eotf::Bt709, 2, false, 4.0f, true, true, 4.0f, 2}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
