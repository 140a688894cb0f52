// kavo-ofx-host's modes from its command line, as scripts and a user give them: each run loads the
// built bundle, renders 100 frames and checks every output against its source, or fails at the step a
// standard host would fail it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/child_process.h"

namespace {
using namespace kavo;

struct command_row {
  const char* name;
  std::vector<std::string> options;
  int exit_code;
  const char* output;  // a line the run prints
};

class host_command : public ::testing::TestWithParam<command_row> {};

TEST_P(host_command, runs_the_mode_it_is_given) {
  test::plugin_home home;
  std::vector<std::string> argv = {KAVO_OFX_HOST_PROGRAM, "--bundle", test::bundle_path(), "--size", "64x36",
                                   "--fps", "240", "--frames", "100", "--check-output"};
  argv.insert(argv.end(), GetParam().options.begin(), GetParam().options.end());
  const auto run = test::run_child({.argv = argv}, std::chrono::seconds(120));
  ASSERT_TRUE(run.started);
  EXPECT_EQ(run.exit_code, GetParam().exit_code) << run.output;
  EXPECT_NE(run.output.find(GetParam().output), std::string::npos) << run.output;
}

// Another host's name everywhere: the fixed frame socket stays free for the tests that publish.
INSTANTIATE_TEST_SUITE_P(
    modes, host_command,
    ::testing::Values(
        command_row{"gpu_render_off_8_bit",
                    {"--host-name", test::other_host, "--gpu-render", "off", "--clip-depth", "8"},
                    0,
                    "clips of OfxBitDepthByte, GPU render extensions off"},
        command_row{"without_the_opengl_render_suite_16_bit",
                    {"--host-name", test::other_host, "--clip-depth", "16", "--without-suite",
                     "OfxImageEffectOpenGLRenderSuite"},
                    0,
                    "clips of OfxBitDepthShort, GPU render extensions on"},
        command_row{"without_the_opencl_properties",
                    {"--host-name", test::other_host, "--without-extension", "opencl"},
                    0,
                    "clips of OfxBitDepthFloat, GPU render extensions on"},
        command_row{"without_the_parameter_suite",
                    {"--host-name", test::other_host, "--without-suite", "OfxParameterSuite"},
                    1,
                    "load failed with status 4"},
        command_row{"an_unknown_clip_depth", {"--clip-depth", "10"}, 2, "--clip-depth takes 8, 16 or float"}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

}  // namespace
