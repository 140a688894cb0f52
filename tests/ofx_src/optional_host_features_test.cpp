// What the effect does with the optional parts of a host: the GPU render properties it sets on its
// descriptor (only those of the extensions the host says it supports), and the features it turns off
// and logs for a host without them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OFX/src/gpu_render_offer.h"
#include "OFX/support/ofx_optional_features.h"

namespace {

// Two table-driven tests of how the effect adapts to a host description. The first fills a
// description from each row's flags, passes it to offer_gpu_render with the presence of an OpenCL
// loader, and compares the four flags of the offer. The second starts from full_host, lets the row
// switch features off, and compares the lines from missingOptionalFeatures with the expected ones.
struct host_gpu {
  const char* what;
  bool opengl_property;  // the host's kOfxImageEffectPropOpenGLRenderSupported says "true" or "needed"
  bool opengl_suite;
  bool opencl_property;
  bool opencl_loader;
  // In the rows each declare flag follows the host's property alone, while its partner also needs
  // the suite or the loader. A host that says OpenGL but has no suite gives declare_opengl true
  // and opengl false.
  bool declare_opengl, opengl, declare_opencl, opencl;  // the offer
};

TEST(gpu_render_offer, sets_only_the_extensions_the_host_supports) {
  const host_gpu rows[] = {
      {"no GPU extension", false, false, false, true, false, false, false, false},
      {"an OpenGL render suite alone", false, true, false, true, false, false, false, false},
      {"OpenGL", true, true, false, true, true, true, false, false},
      {"OpenGL said, no suite", true, false, false, true, true, false, false, false},
      {"OpenCL", false, false, true, true, false, false, true, true},
      {"OpenCL said, no loader here", false, false, true, false, false, false, true, false},
      {"both", true, true, true, true, true, true, true, true},
  };
  for (const host_gpu& row : rows) {
    SCOPED_TRACE(row.what);
    // A new description for each row keeps one row's flags out of the next.
    OFX::ImageEffectHostDescription host;
    host.supportsOpenGLRender = row.opengl_property;
    host.supportsOpenGLRenderSuite = row.opengl_suite;
    host.supportsOpenCLRender = row.opencl_property;
    const gpu_render_offer offer = offer_gpu_render(host, row.opencl_loader);
    EXPECT_EQ(offer.declare_opengl, row.declare_opengl);
    EXPECT_EQ(offer.opengl, row.opengl);
    EXPECT_EQ(offer.declare_opencl, row.declare_opencl);
    EXPECT_EQ(offer.opencl, row.opencl);
  }
}

// Every feature that a row withholds is on here, so the lines of a row come from its own change,
// and the row that withholds nothing expects none. A further feature reported by
// missingOptionalFeatures has to be set here too, or every row gets an extra line.
OFX::ImageEffectHostDescription full_host() {
  OFX::ImageEffectHostDescription host;
  host.supportsMultiThreadSuite = true;
  host.supportsMessageSuiteV1 = true;
  host.supportsMessageSuiteV2 = true;
  host.supportsOpenGLRender = true;
  host.supportsOpenGLRenderSuite = true;
  host.supportsOpenCLRender = true;
  return host;
}

struct withheld {
  const char* what;
  void (*withhold)(OFX::ImageEffectHostDescription&);
  // Compared as a whole vector: wording, number and order of the lines all count.
  std::vector<std::string> lines;
};

TEST(optional_host_features, each_missing_one_is_named_with_what_is_off) {
  const withheld rows[] = {
      {"nothing", [](OFX::ImageEffectHostDescription&) {}, {}},
      {"multithread suite", [](OFX::ImageEffectHostDescription& h) { h.supportsMultiThreadSuite = false; },
       {"no multithread suite: renders run on the calling thread"}},
      {"message suite V2", [](OFX::ImageEffectHostDescription& h) { h.supportsMessageSuiteV2 = false; },
       {"no message suite version 2: persistent messages are shown as one-off messages"}},
      {"every message suite",
       [](OFX::ImageEffectHostDescription& h) { h.supportsMessageSuiteV1 = h.supportsMessageSuiteV2 = false; },
       {"no message suite: messages for the user go to the log only"}},
      {"OpenGL render suite", [](OFX::ImageEffectHostDescription& h) { h.supportsOpenGLRenderSuite = false; },
       {"OpenGL render support without the OpenGL render suite: the effect declares no OpenGL render"}},
      {"the GPU render extensions",
       [](OFX::ImageEffectHostDescription& h) {
         // The OpenGL suite goes together with the property, yet one OpenGL line is expected: a
         // missing property is reported without the line about the suite.
         h.supportsOpenGLRender = h.supportsOpenGLRenderSuite = h.supportsOpenCLRender = false;
       },
       {"no OpenGL render support: the effect declares no OpenGL render",
        "no OpenCL render support: the effect declares no OpenCL render"}},
  };
  for (const withheld& row : rows) {
    SCOPED_TRACE(row.what);
    OFX::ImageEffectHostDescription host = full_host();
    row.withhold(host);
    EXPECT_EQ(OFX::missingOptionalFeatures(host), row.lines);
  }
}

}  // namespace
