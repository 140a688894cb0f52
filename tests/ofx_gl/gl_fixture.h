#pragma once
// What the OpenGL path's tests share: the plug-in loaded in the test host's OpenGL mode, a subscriber of
// the plug-in's frame socket that hands over whole frames (keep-alives told apart), and the reference of
// the packed 10-bit compaction the frames are checked against.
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
#include "tools/ofx_host/host_image.h"

namespace kavo::test::ofx_gl {

// Host settings of the OpenGL mode.
ofx_host::host_settings gl_settings(const std::string& host_name);

// The test bundle that carries the fault switches (helpers/fault_switches.cpp), read from the
// environment when the bundle loads.
std::string fault_bundle_path();

// Fails the test (under CI) or skips it when the host's OpenGL mode did not start.
#define KAVO_REQUIRE_GL_HOST(host)                                                                      \
  KAVO_REQUIRE_PREREQUISITE((host).gl() != nullptr, "an EGL surfaceless display with OpenGL 4.5: " +     \
                                                        (host).gl_error(),                               \
                            "install libegl-mesa0 and libgl1-mesa-dri (scripts/setup.sh does)")

using kavo::test::float_image;
using kavo::test::frame_subscriber;
using kavo::test::received_frame;
using kavo::test::same_words;
using kavo::test::words_of;

// The packed words of the compaction at the small size, from `source` (RGBA float).
std::vector<uint32_t> reference_words(const ofx_host::host_image& source, int small_width, int small_height);

}  // namespace kavo::test::ofx_gl
