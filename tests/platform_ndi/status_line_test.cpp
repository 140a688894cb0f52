// The line the main view logs at start, from the layer's status: its level and its exact text, which
// users search for when NDI output does not appear.
#include <gtest/gtest.h>

#include "platform/ndi/backend_choice.h"
#include "platform/ndi/ndi_status.h"

namespace kavo_ndi_status_line {

namespace ndi = kavo::platform::ndi;

// Checks the level and text of the NDI start line against a table of statuses, and the backend
// choice against setting strings. Each row's status passes through status_log_line and the result
// is compared in full, so any change of wording fails here. Of the two tests below the table, one
// hands choose_backend explicit settings and the other reads the state of the running process.
struct status_line_row {
  // Doubles as the suffix of the generated test's name, so gtest needs it unique and free of
  // spaces or punctuation.
  const char* name;
  // The text quotes the third member for a loaded runtime and the fourth for the other rows.
  ndi::status status;
  spdlog::level::level_enum level;
  const char* text;
};

// gtest finds this by argument-dependent lookup, so it must stay in the row's namespace; without
// it a failure prints the row's raw bytes.
void PrintTo(const status_line_row& row, std::ostream* out) { *out << row.name; }

class ndi_status_line : public testing::TestWithParam<status_line_row> {};

TEST_P(ndi_status_line, says_which_backend_and_why_at_the_right_level) {
  const ndi::status_line line = ndi::status_log_line(GetParam().status);
  EXPECT_EQ(line.level, GetParam().level);
  EXPECT_EQ(line.text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    statuses, ndi_status_line,
    testing::Values(
        status_line_row{"recorder",
                        {ndi::backend::recorder, ndi::unavailable_cause::none, "", "KAVO_NDI_BACKEND=recorder"},
                        spdlog::level::info,
                        "NDI output goes to the built-in recorder (KAVO_NDI_BACKEND=recorder)"},
        status_line_row{"runtime",
                        {ndi::backend::runtime, ndi::unavailable_cause::none, "/opt/ndi/lib/libndi.so.6", ""},
                        spdlog::level::info,
                        "NDI runtime loaded (/opt/ndi/lib/libndi.so.6)"},
        status_line_row{"not_found_on_the_loaders_path",
                        {ndi::backend::unavailable, ndi::unavailable_cause::runtime_not_found, "libndi.so.6",
                         "libndi.so.6, NDI_RUNTIME_DIR_V6 not set"},
                        spdlog::level::warn,
                        "NDI runtime not found (libndi.so.6, NDI_RUNTIME_DIR_V6 not set): NDI output is off"},
        status_line_row{"incomplete",
                        {ndi::backend::unavailable, ndi::unavailable_cause::runtime_incomplete, "/x/libndi.so.6",
                         "/x/libndi.so.6 lacks NDIlib_send_create"},
                        spdlog::level::warn,
                        "NDI runtime not usable (/x/libndi.so.6 lacks NDIlib_send_create): NDI output is off"}),
    [](const testing::TestParamInfo<status_line_row>& row_info) { return std::string(row_info.param.name); });

// The choice itself, for settings that need no runtime to decide; rows that load one run in processes
// of their own (backend_rows_test.cpp).
TEST(ndi_backend_choice, takes_the_recorder_only_by_its_exact_name_and_refuses_other_names) {
  EXPECT_EQ(ndi::choose_backend("recorder", "/nowhere").status.backend, ndi::backend::recorder);
  // Wrong case, a trailing space, another word and a digit: matching neither folds case nor trims.
  for (const char* setting : {"Recorder", "recorder ", "sink", "1"}) {
    const ndi::chosen_backend choice = ndi::choose_backend(setting, "/nowhere");
    EXPECT_EQ(choice.status.backend, ndi::backend::unavailable) << setting;
    EXPECT_EQ(choice.status.cause, ndi::unavailable_cause::unknown_backend_setting) << setting;
    // A refused setting gets no send function, not even the recorder's.
    EXPECT_EQ(choice.calls.send_create, nullptr) << setting;
  }
}

TEST(ndi_backend_choice, this_program_runs_on_the_recorder) {
  // Takes no setting, so it passes only in a process where the recorder is the backend in use.
  EXPECT_EQ(ndi::current_status().backend, ndi::backend::recorder);
}

}  // namespace kavo_ndi_status_line
