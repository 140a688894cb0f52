// The OpenCL compaction is handed a frame of w x h pixels and the host's buffer: a buffer that holds
// fewer than w x h pixels is refused before the kernel reads past its end, with the reason in the
// render's error text, and the frame is not sent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OFX/src/OpenCLProcessor.h"
#include "tests/support/prerequisite.h"
#include "tests/support/wait_until.h"
#include "tools/ofx_host/cl_host.h"
#include "tools/ofx_host/host_image.h"

namespace {
using namespace kavo;

TEST(opencl_compaction_input, a_buffer_smaller_than_the_frame_is_refused) {
  ofx_host::prepare_pocl_environment();
  std::string why;
  const std::shared_ptr<ofx_host::cl_host> cl = ofx_host::cl_host::create(why);
  KAVO_REQUIRE_PREREQUISITE(cl != nullptr, "an OpenCL platform with a device: " + why,
                            "install pocl-opencl-icd and ocl-icd-opencl-dev (scripts/setup.sh does)");
  ofx_host::image_layout layout;
  layout.width = 64;
  layout.height = 36;
  ofx_host::host_image image(layout);
  image.fill(0);
  void* buffer = nullptr;
  ASSERT_EQ(cl->image_buffer(image, &buffer), kOfxStatOK);

  struct row {
    const char* name;
    int width;
    int height;
    bool refused;
  };
  const row rows[] = {{"the buffer's own size", 64, 36, false},
                      {"one row more", 64, 37, true},
                      {"twice as wide", 128, 36, true}};
  OpenCLProcessor processor;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    frame_view input;
    input.pixels = static_cast<const float*>(buffer);
    input.row_bytes = static_cast<ptrdiff_t>(r.width) * 16;
    input.width = r.width;
    input.height = r.height;
    std::vector<uint8_t> words(32 * 18 * 4);
    char error[1024] = "";
    auto completed = std::make_shared<std::atomic<bool>>(false);
    processor.run_compact(cl->in_order_queue(), input, words.data(), 32, 18, 4, error, sizeof(error),
                          [completed] { completed->store(true); });
    cl->finish(cl->in_order_queue());
    if (r.refused) {
      EXPECT_NE(std::strstr(error, "The input buffer"), nullptr) << error;
      EXPECT_FALSE(completed->load());
    } else {
      EXPECT_STREQ(error, "");
      // The completion runs on the processor's send worker once the read is done.
      EXPECT_TRUE(test::wait_until([&] { return completed->load(); }, std::chrono::seconds(30)));
    }
  }
  cl->end_render(cl->in_order_queue(), nullptr, true);
  processor.release();
}

}  // namespace
