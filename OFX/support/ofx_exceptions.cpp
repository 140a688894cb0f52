/*
 * Turns OpenFX statuses into exceptions and into readable names. Code that meets a failing status
 * calls throwSuiteStatusException, and the exception carries the status on while what() gives its
 * name.
 */
#include "OFX/support/ofx_exceptions.h"

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_image_effect.h"

namespace OFX {

// Returns a string literal, so it allocates nothing and the text outlives the exception.
const char* Exception::Suite::what() const noexcept { return statusName(status_); }

// Callers rely on this not returning: Clip::loadTexture uses its suite pointer right after the
// check.
void throwSuiteStatusException(OfxStatus status) { throw Exception::Suite(status); }

const char* statusName(OfxStatus status) {
  switch (status) {
    case kOfxStatOK: return "kOfxStatOK";
    case kOfxStatFailed: return "kOfxStatFailed";
    case kOfxStatErrFatal: return "kOfxStatErrFatal";
    case kOfxStatErrUnknown: return "kOfxStatErrUnknown";
    case kOfxStatErrMissingHostFeature: return "kOfxStatErrMissingHostFeature";
    case kOfxStatErrUnsupported: return "kOfxStatErrUnsupported";
    case kOfxStatErrExists: return "kOfxStatErrExists";
    case kOfxStatErrFormat: return "kOfxStatErrFormat";
    case kOfxStatErrMemory: return "kOfxStatErrMemory";
    case kOfxStatErrBadHandle: return "kOfxStatErrBadHandle";
    case kOfxStatErrBadIndex: return "kOfxStatErrBadIndex";
    case kOfxStatErrValue: return "kOfxStatErrValue";
    case kOfxStatReplyYes: return "kOfxStatReplyYes";
    case kOfxStatReplyNo: return "kOfxStatReplyNo";
    case kOfxStatReplyDefault: return "kOfxStatReplyDefault";
    case kOfxStatErrImageFormat: return "kOfxStatErrImageFormat";
    case kOfxStatGPUOutOfMemory: return "kOfxStatGPUOutOfMemory";
    case kOfxStatGPURenderFailed: return "kOfxStatGPURenderFailed";
    // Statuses without a case share this text, which does not contain the number; log the status
    // itself where that matters.
    default: return "unknown OpenFX status";
  }
}

}  // namespace OFX
