// What the backend tells about the device once it runs, and before.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <string>

#include "system/backends/gl_backend_context.h"
#include "system/harness/frame_harness.h"
#include "system/info/gpu_info.h"

namespace {
using namespace kavo::system;

TEST(gl_device_info, renderer_list_names_the_renderer_the_context_reports) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto& pairs = info::renderer(true);
  ASSERT_EQ(pairs.size(), 3u);
  EXPECT_EQ(pairs[0].first, "Vendor");
  EXPECT_FALSE(pairs[0].second.empty());
  EXPECT_NE(pairs[0].second, "Unknown") << "GL names its vendor even outside the four keywords";
  EXPECT_EQ(pairs[1], (std::pair<kavo::fbstring, kavo::fbstring>("Adapter", renderer)));
  EXPECT_EQ(pairs[2], (std::pair<kavo::fbstring, kavo::fbstring>("Version", version)));
  EXPECT_EQ(version.substr(0, 3), "4.5");
  EXPECT_EQ(&info::renderer(false), &pairs) << "kept once built";

  EXPECT_EQ(info::gpu_num(), 1);
  EXPECT_EQ(info::gpu_name(0), renderer);
  EXPECT_EQ(info::gpu_name(1), "");
  EXPECT_NE(info::gpu_id(0), 0u);
  EXPECT_EQ(info::gpu_id(0), info::gpu_default_id());
  EXPECT_EQ(info::gpu_id(-1), 0u);
  EXPECT_EQ(info::gpu_handle(0), harness.provider.get());

  double allocated = -1.0;
  double budget = -1.0;
  const bool known = info::gpu_memory(&allocated, &budget);
  if (renderer.find("llvmpipe") != std::string::npos) {
    EXPECT_FALSE(known) << "llvmpipe tells no GPU memory";
    EXPECT_EQ(allocated, 0.0);
    EXPECT_EQ(budget, 0.0);
  } else if (known) {
    EXPECT_GT(budget, 0.0);
  }
  allocated = -1.0;
  EXPECT_FALSE(info_gpu_memory_backend(&allocated, nullptr));
  EXPECT_EQ(allocated, 0.0);
  stop_frame_harness(harness);

  EXPECT_EQ(info::gpu_num(), 0) << "no device once the backend's caller is gone";
  EXPECT_EQ(info::gpu_handle(0), nullptr);
}

}  // namespace
