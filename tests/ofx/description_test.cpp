// What a host learns when it describes the effect: the plug-in descriptor and each context's clips and
// parameters, compared with golden JSON dumps of the test host. KAVO_UPDATE_GOLDEN=1 rewrites the
// golden files from the current plug-in (review the difference before committing it). The effect sets a
// GPU render property only in a host that says it renders that way: the publishing host says it renders
// on OpenCL (the dump declares it), the others support no GPU render (the dumps have no GPU property).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "OFX/api/ofx_gpu_render.h"

#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/file_contents.h"

namespace {
using namespace kavo;

const std::string golden_folder = std::string(KAVO_TEST_SOURCE_DIR) + "/ofx/golden/";
constexpr const char* domain_mark = "@KAVO_MAKER_DOMAIN@";

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

struct host_case {
  const char* name;
  const char* host_name;
  bool opencl_render;  // the host's kOfxImageEffectPropOpenCLRenderSupported is "true"
};

ofx_host::host_settings settings_of(const host_case& c) {
  ofx_host::host_settings settings = test::settings_for(c.host_name);
  if (c.opencl_render)
    settings.properties.emplace_back(kOfxImageEffectPropOpenCLRenderSupported, std::vector<std::string>{"true"});
  return settings;
}

class plugin_description : public ::testing::TestWithParam<host_case> {};

TEST_P(plugin_description, matches_the_golden_dump) {
  test::plugin_home home;
  ofx_host::host host(settings_of(GetParam()));
  ASSERT_EQ(test::open_and_describe(host), "");
  const std::string dump = host.descriptors_json();
  const std::string golden_path = golden_folder + GetParam().name + ".json";
  if (const char* update = std::getenv("KAVO_UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
    std::ofstream(golden_path) << replace_all(dump, KAVO_MAKER_DOMAIN, domain_mark);
    GTEST_SKIP() << "rewrote " << golden_path;
  }
  const std::string golden = kavo::test::file_contents(golden_path);
  ASSERT_FALSE(golden.empty()) << golden_path;
  EXPECT_EQ(dump, replace_all(golden, domain_mark, KAVO_MAKER_DOMAIN));
  host.unload();
}

INSTANTIATE_TEST_SUITE_P(hosts, plugin_description,
                         ::testing::Values(host_case{"publishing_host", "DaVinciResolve", true},
                                           host_case{"host_name_with_blank", "DaVinci Resolve", false},
                                           host_case{"excluded_host", "com.eyeonline.Fusion", false},
                                           host_case{"other_host", "org.example.host", false}),
                         [](const auto& test_info) { return std::string(test_info.param.name); });

// The processing mode saved as CPU makes CPU the choice's default; the GPU support stays declared as it was.
TEST(plugin_description_settings, saved_cpu_mode_becomes_the_default_choice) {
  test::plugin_home home;
  home.write_config("mode=CPU\n");
  ofx_host::host host(settings_of(host_case{"publishing_host", test::publishing_host, true}));
  ASSERT_EQ(test::open_and_describe(host), "");
  const std::string dump = host.descriptors_json();
  host.unload();
  const std::string log = home.read_log();
  EXPECT_NE(log.find("KavoDisplayFactory::describe configuration suppressed OpenCL/CUDA support"), std::string::npos);
  const size_t param = dump.find("\"name\": \"DisplayCpuGpuMode\"");
  ASSERT_NE(param, std::string::npos);
  const size_t default_value = dump.find("\"OfxParamPropDefault\": [", param);
  ASSERT_NE(default_value, std::string::npos);
  const std::string expected = "\"OfxParamPropDefault\": [1]";
  EXPECT_EQ(dump.substr(default_value, expected.size()), expected);
  // OpenCL render is declared to a host that renders on OpenCL, whatever the mode.
  EXPECT_NE(dump.find("\"OfxImageEffectPropOpenCLRenderSupported\": [\"true\"]"), std::string::npos);
}

// In a sandboxed host the texture-sharing switch says it is unavailable and cannot be switched on.
TEST(plugin_description_settings, a_sandboxed_host_gets_the_sharing_switch_disabled) {
  setenv("APP_SANDBOX_CONTAINER_ID", "test-container", 1);
  struct sandbox_reset {
    ~sandbox_reset() { unsetenv("APP_SANDBOX_CONTAINER_ID"); }
  } reset;
  test::plugin_home home;
  ofx_host::host host(test::settings_for(test::publishing_host));
  ASSERT_EQ(test::open_and_describe(host), "");
  const std::string dump = host.descriptors_json();
  host.unload();
  const size_t param = dump.find("\"name\": \"UseTextureSharing\"");
  ASSERT_NE(param, std::string::npos);
  const std::string rest = dump.substr(param, dump.find("}}", param) - param);
  EXPECT_NE(rest.find("\"OfxParamPropEnabled\": [0]"), std::string::npos) << rest;
  EXPECT_NE(rest.find("\"OfxPropLabel\": [\"Use texture sharing (unavailable)\"]"), std::string::npos) << rest;
}

}  // namespace
