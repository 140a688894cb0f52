#pragma once
// What the OpenCL path's tests share: the plug-in (or its fault bundle) loaded in the test host's OpenCL
// mode on PoCL, a subscriber of the plug-in's frame socket that hands over whole frames, the fixture
// frame of the edge values, and the reference of the OpenCL compaction the frames are checked against.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "network/wire/image_header.h"
#include "tests/ofx_fixture/frame_subscriber.h"
#include "tests/ofx_fixture/plugin_fixture.h"
#include "tests/support/frame_socket.h"
#include "tests/support/prerequisite.h"
#include "tools/ofx_host/host_image.h"

namespace kavo::test::ofx_cl {

// Host settings of the OpenCL mode (PoCL's environment prepared first).
ofx_host::host_settings cl_settings(const std::string& host_name);

// The test bundle that carries the fault switches (helpers/fault_switches.cpp).
std::string fault_bundle_path();

// Fails the test (under CI) or skips it when the host's OpenCL mode did not start.
#define KAVO_REQUIRE_CL_HOST(host)                                                                     \
  KAVO_REQUIRE_PREREQUISITE((host).cl() != nullptr, "an OpenCL platform with a device: " + (host).cl_error(), \
                            "install pocl-opencl-icd and ocl-icd-opencl-dev (scripts/setup.sh does)")

// Sets one environment variable for the object's life (the fault bundle reads its switches when it loads).
class scoped_env {
 public:
  scoped_env(const char* name, const char* value);
  ~scoped_env();
  scoped_env(const scoped_env&) = delete;
  scoped_env& operator=(const scoped_env&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

// A bundle loaded and described in a host, with a filter instance: the shipped one or the fault bundle.
struct cl_plugin {
  cl_plugin(const std::string& host_name, const std::string& bundle);
  ~cl_plugin();
  test::plugin_home home;
  ofx_host::host host;
  std::unique_ptr<ofx_host::instance> effect;
  std::string failure;
  void finish();

 private:
  bool finished_ = false;
};

using kavo::test::float_image;
using kavo::test::frame_subscriber;
using kavo::test::received_frame;
using kavo::test::same_words;
using kavo::test::words_of;

// Fills red, green and blue with a cycle of k/1023 (k = 0..1023), 0, 1, -0.5, 1.5 and NaN, offset by
// `seed`; alpha 1.
void fill_edge_values(ofx_host::host_image& image, int seed);

// The words of the OpenCL compaction: ratio first, then truncation; NaN as 0.
std::vector<uint32_t> reference_words(const ofx_host::host_image& source, int small_width, int small_height);

}  // namespace kavo::test::ofx_cl
