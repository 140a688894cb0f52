/*
 * Brings a plug-in bundle up in an OpenCL host and takes it down again, and makes the frames and
 * expected words its output is checked with. cl_plugin keeps its first failure as text, and
 * finish() reads that text to decide whether there is a bundle to unload. fill_edge_values writes
 * a source image, and reference_words packs the same image on the CPU without the plug-in. Both
 * take images to be RGBA float.
 */
#include "tests/ofx_cl/cl_fixture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "OFX/api/ofx_image_effect.h"
#include "network/wire/wire_enums.h"
#include "tests/ofx_fixture/frame_peer.h"
#include "tools/ofx_host/cl_host.h"

namespace kavo::test::ofx_cl {

ofx_host::host_settings cl_settings(const std::string& host_name) {
  ofx_host::prepare_pocl_environment();
  ofx_host::host_settings settings = settings_for(host_name);
  settings.opencl = true;
  return settings;
}

std::string fault_bundle_path() { return KAVO_OFX_CL_FAULT_BUNDLE_DIR; }

scoped_env::scoped_env(const char* name, const char* value) : name_(name) {
  // Copied before setenv, which may invalidate the pointer getenv returned.
  if (const char* old = std::getenv(name)) saved_ = old;
  setenv(name, value, 1);
}

scoped_env::~scoped_env() {
  // An unset variable is unset again, while one that was set but empty gets its empty value back.
  if (saved_)
    setenv(name_.c_str(), saved_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

cl_plugin::cl_plugin(const std::string& host_name, const std::string& bundle) : host(cl_settings(host_name)) {
  failure = open_and_describe(host, bundle);
  if (!failure.empty()) return;
  effect = host.create_instance(kOfxImageEffectContextFilter);
  if (!effect) failure = "no instance";
}

cl_plugin::~cl_plugin() { finish(); }

// May be called early by a test; the destructor's later call then does nothing. The instance goes
// before the bundle whose code it uses.
void cl_plugin::finish() {
  if (finished_) return;
  finished_ = true;
  effect.reset();
  // A bundle that loaded is unloaded, whatever failed after.
  if (failure.rfind("open:", 0) != 0 && failure.rfind("load:", 0) != 0) host.unload();
  host.close();
}

void fill_edge_values(ofx_host::host_image& image, int seed) {
  // 1024 ramp steps and 5 special values: k = 1023 gives 1, 1026 gives -0.5 and 1028 gives NaN.
  constexpr int cycle = 1024 + 5;
  const auto value = [](int k) {
    if (k < 1024) return static_cast<float>(k) / 1023.0f;
    switch (k - 1024) {
      case 0: return 0.0f;
      case 1: return 1.0f;
      case 2: return -0.5f;
      case 3: return 1.5f;
      default: return std::numeric_limits<float>::quiet_NaN();
    }
  };
  const int width = image.layout().width;
  for (int y = 0; y < image.layout().height; ++y) {
    auto* row = reinterpret_cast<float*>(image.row(image.layout().y1 + y));
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) row[x * 4 + c] = value((x * 3 + y * 7 + c * 11 + seed * 13) % cycle);
      row[x * 4 + 3] = 1.0f;
    }
  }
}

namespace {

uint32_t ten_bits(float value) {
  const float clamped = std::isnan(value) ? 0.0f : std::fmin(std::fmax(value, 0.0f), 1.0f);
  // Adding 0.5 makes the cast round to nearest: 0.5 becomes 511.5 + 0.5 = 512.
  return static_cast<uint32_t>(0.5f + clamped * 1023.0f);
}

}  // namespace

std::vector<uint32_t> reference_words(const ofx_host::host_image& source, int small_width, int small_height) {
  const int big_width = source.layout().width;
  const int big_height = source.layout().height;
  const float x_ratio = static_cast<float>(big_width) / static_cast<float>(small_width);
  const float y_ratio = static_cast<float>(big_height) / static_cast<float>(small_height);
  std::vector<uint32_t> words(static_cast<size_t>(small_width) * static_cast<size_t>(small_height));
  for (int y = 0; y < small_height; ++y) {
    // Output rows run from the top down: from 36 rows to 9, y = 0 reads row 35 and y = 1 row 31.
    const int row = big_height - static_cast<int>(static_cast<float>(y) * y_ratio) - 1;
    const auto* pixels = reinterpret_cast<const float*>(source.row(source.layout().y1 + row));
    for (int x = 0; x < small_width; ++x) {
      const int column = static_cast<int>(static_cast<float>(x) * x_ratio);
      const float* p = pixels + static_cast<size_t>(column) * 4;
      // Alpha's two bits are set, then red, green and blue. Each is at most 1023, so none carries
      // into its neighbour.
      words[static_cast<size_t>(y) * small_width + x] =
          (3u << 30) + (ten_bits(p[0]) << 20) + (ten_bits(p[1]) << 10) + ten_bits(p[2]);
    }
  }
  return words;
}

}  // namespace kavo::test::ofx_cl
