/*
 * Compares the host description's flags with the optional features and returns a line of text for
 * each gap; it switches nothing off itself. A host with everything gives an empty list.
 */
#include "OFX/support/ofx_optional_features.h"

namespace OFX {

std::vector<std::string> missingOptionalFeatures(const ImageEffectHostDescription& host) {
  std::vector<std::string> lines;
  if (!host.supportsMultiThreadSuite) lines.emplace_back("no multithread suite: renders run on the calling thread");
  if (!host.supportsMessageSuiteV1 && !host.supportsMessageSuiteV2)
    lines.emplace_back("no message suite: messages for the user go to the log only");
  else if (!host.supportsMessageSuiteV2)
    lines.emplace_back("no message suite version 2: persistent messages are shown as one-off messages");
  // The else-if allows one OpenGL line at most: the missing suite is reported just when render
  // support itself is there.
  if (!host.supportsOpenGLRender)
    lines.emplace_back("no OpenGL render support: the effect declares no OpenGL render");
  else if (!host.supportsOpenGLRenderSuite)
    lines.emplace_back("OpenGL render support without the OpenGL render suite: the effect declares no OpenGL render");
  if (!host.supportsOpenCLRender)
    lines.emplace_back("no OpenCL render support: the effect declares no OpenCL render");
  return lines;
}

}  // namespace OFX
