/*
 * Reads a parameter's int from the host, now or at a given time, and falls back to the default in
 * the parameter's property set when the host reports a failure.
 */
#include "OFX/support/ofx_params.h"

#include <string>

#include "OFX/support/ofx_log.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {

// Choice and boolean parameters both answer with one int.
int Param::intValue() const {
  int value = 0;
  const OfxStatus status = parameterSuite().paramGetValue(handle_, &value);
  return status == kOfxStatOK ? value : defaultAfterFailedRead(status);
}

int Param::intValueAtTime(double time) const {
  int value = 0;
  const OfxStatus status = parameterSuite().paramGetValueAtTime(handle_, time, &value);
  return status == kOfxStatOK ? value : defaultAfterFailedRead(status);
}

int Param::defaultAfterFailedRead(OfxStatus status) const {
  // Read as optional, so a set without a default gives 0 instead of an exception.
  const int fallback = props_.propGetInt(kOfxParamPropDefault, 0, false);
  // exchange returns the previous flag, so of several threads failing at once exactly one logs.
  if (!failedReadLogged_.exchange(true))
    Log::print("Param::getValue " + name_ + ": the host answered status " + std::to_string(status) +
               ", the default " + std::to_string(fallback) + " is used");
  return fallback;
}

}  // namespace OFX
