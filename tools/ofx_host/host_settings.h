#pragma once
// How the test host presents itself to a plug-in.
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OFX/api/ofx_image_effect.h"
#include "tools/ofx_host/property_set.h"

namespace kavo::ofx_host {

struct host_settings {
  std::string name = "org.kavodisplay.ofx-host";
  std::string label = "KavoDisplay test host";
  unsigned threads = 8;  // CPUs the multithread suite reports and uses
  bool multithread_suite = true;
  bool message_suite_v2 = true;  // without it plug-ins see version 1 only
  // The GPU render extensions: their properties on every object, their render arguments, the OpenGL
  // render suite. Off, the host is one that never heard of them.
  bool gpu_render = true;
  // Suites the host does not hand out, by the standard's name (every version of each).
  std::set<std::string> withheld_suites;
  // Extensions left out one by one (property_schema.h): a GPU render extension, the thumbnail or the
  // eye-to-render property.
  unsigned withheld_extensions = 0;
  // OpenGL mode (gl_host.h): OpenGL render supported, the OpenGL render suite, a context per render thread.
  bool opengl = false;
  // OpenCL mode (cl_host.h): OpenCL render supported, images as cl_mem buffers, the host's queue.
  bool opencl = false;
  std::vector<std::string> contexts = {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral,
                                       kOfxImageEffectContextPaint, kOfxImageEffectContextGenerator};
  std::vector<std::string> depths = {kOfxBitDepthByte, kOfxBitDepthShort, kOfxBitDepthHalf, kOfxBitDepthFloat};
  // Host properties replaced (GPU render support, say); only names the host object has.
  std::vector<std::pair<std::string, property_values>> properties;
};

}  // namespace kavo::ofx_host
