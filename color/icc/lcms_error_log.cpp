/*
 * Forwards Little CMS errors to the process log, a null message as empty text; concurrent first
 * callers of the installer wait until the handler is registered.
 */
#include "color/icc/lcms_error_log.h"

#include <lcms2.h>

#include <mutex>

#include "core/log/logger.h"

namespace kavo::color {
namespace {

void log_lcms_error(cmsContext, cmsUInt32Number code, const char* text) {
  core::log()->error("icc: Little CMS error {}: {}", code, text != nullptr ? text : "");
}

}  // namespace

void install_lcms_error_log() {
  static std::once_flag installed;
  std::call_once(installed, [] { cmsSetLogErrorHandler(log_lcms_error); });
}

}  // namespace kavo::color
