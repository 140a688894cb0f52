// What the backend tells about the device once it runs, and before.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "system/backends/gl_backend_context.h"
#include "system/backends/gl_device_info.h"
#include "system/harness/frame_harness.h"
#include "system/info/gpu_info.h"
#include "tests/support/temp_dir.h"

namespace {
using namespace kavo::system;

// Compares what the info functions report about the GPU with what GL and the DRM card folders say.
// The first test asks while a harness runs and once more after it has stopped, when no device may
// be left. The second builds card folders in a temporary directory and passes that directory to
// read_drm_pci_id, so its results do not depend on the machine.
TEST(gl_device_info, renderer_list_names_the_renderer_the_context_reports) {
  frame_harness harness;
  ASSERT_TRUE(start_frame_harness(harness, {}));
  const std::string renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
  const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
  const auto& pairs = info::renderer(true);
  ASSERT_EQ(pairs.size(), 4u);
  EXPECT_EQ(pairs[0].first, "Vendor");
  EXPECT_FALSE(pairs[0].second.empty());
  EXPECT_NE(pairs[0].second, "Unknown") << "GL names its vendor even outside the four keywords";
  EXPECT_EQ(pairs[1], (std::pair<kavo::fbstring, kavo::fbstring>("Adapter", renderer)));
  EXPECT_EQ(pairs[2], (std::pair<kavo::fbstring, kavo::fbstring>("Device ID", format_device_id(read_drm_pci_id()))));
  EXPECT_EQ(pairs[3], (std::pair<kavo::fbstring, kavo::fbstring>("Version", version)));
  EXPECT_EQ(version.substr(0, 3), "4.5");
  // Addresses are compared because a rebuilt list with the same contents would pass a comparison
  // by value.
  EXPECT_EQ(&info::renderer(false), &pairs) << "kept once built";

  EXPECT_EQ(info::gpu_num(), 1);
  EXPECT_EQ(info::gpu_name(0), renderer);
  EXPECT_EQ(info::gpu_name(1), "");
  EXPECT_NE(info::gpu_id(0), 0u);
  EXPECT_EQ(info::gpu_id(0), info::gpu_default_id());
  // Indices outside the single device give an empty name or the id 0.
  EXPECT_EQ(info::gpu_id(-1), 0u);
  EXPECT_EQ(info::gpu_handle(0), harness.provider.get());

  // The -1 marks show that both outputs are written even when the call returns false.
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
  // A null output is accepted, and the other one is still set to 0.
  EXPECT_FALSE(info_gpu_memory_backend(&allocated, nullptr));
  EXPECT_EQ(allocated, 0.0);
  stop_frame_harness(harness);

  EXPECT_EQ(info::gpu_num(), 0) << "no device once the backend's caller is gone";
  EXPECT_EQ(info::gpu_handle(0), nullptr);
}

TEST(gl_device_info, the_device_id_is_the_pci_id_of_the_first_drm_card_that_has_one) {
  struct card {
    const char* name;
    const char* vendor;  // nullptr: no device folder
    const char* device;
  };
  struct scene {
    const char* what;
    std::vector<card> cards;
    // The vendor fills the upper 16 bits and the device the lower: 0x8086 and 0x3e92 give
    // 0x80863E92. 0 means that no card counted.
    uint64_t id;
  };
  // Cards are listed out of order in the third scene so that creation order cannot decide. In the
  // last scene each vendor breaks one rule: a trailing letter, no 0x, too many digits, no digits.
  const std::vector<scene> scenes = {
      {"no cards", {}, 0},
      {"one card", {{"card0", "0x8086\n", "0x3e92\n"}}, 0x80863E92u},
      {"the lowest card number wins", {{"card1", "0x10de\n", "0x1b80\n"}, {"card0", "0x1002\n", "0x67df\n"}},
       0x100267DFu},
      {"connectors and render nodes do not count",
       {{"card0-HDMI-A-1", "0x1234\n", "0x5678\n"}, {"renderD128", "0x1234\n", "0x5678\n"}, {"card2", "0x8086\n", "0x0001\n"}},
       0x80860001u},
      {"a card without ids is passed over", {{"card0", nullptr, nullptr}, {"card1", "0x8086\n", "0x0002\n"}}, 0x80860002u},
      {"ids that are not 16-bit hexadecimal numbers do not count",
       {{"card0", "0x8086x\n", "0x1\n"}, {"card1", "8086\n", "0x1\n"}, {"card2", "0x123456\n", "0x1\n"},
        {"card3", "0x\n", "0x1\n"}},
       0},
  };
  for (const scene& s : scenes) {
    SCOPED_TRACE(s.what);
    // A new directory per scene keeps the cards of one scene out of the next.
    kavo::test::temp_dir root;
    for (const card& c : s.cards) {
      const std::filesystem::path folder = std::filesystem::path(root.path()) / c.name;
      std::filesystem::create_directories(folder);
      if (c.vendor == nullptr) continue;
      std::filesystem::create_directories(folder / "device");
      // The temporary stream closes at the end of the statement, so the file is complete before it
      // is read.
      std::ofstream(folder / "device" / "vendor") << c.vendor;
      std::ofstream(folder / "device" / "device") << c.device;
    }
    EXPECT_EQ(read_drm_pci_id(root.path().c_str()), s.id);
  }
  EXPECT_EQ(read_drm_pci_id("/nonexistent/drm"), 0u);
  // The id is padded to 16 upper-case digits.
  EXPECT_EQ(format_device_id(255), "0x00000000000000FF");
  EXPECT_EQ(format_device_id(0x80863E92u), "0x0000000080863E92");
}

}  // namespace
