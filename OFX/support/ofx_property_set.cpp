/*
 * Passes typed reads and writes to the host's property suite on the stored handle, and sends each
 * returned status through check, which answers true, a quiet false or an exception. Getters turn
 * that false into the type's default. propertySuite() itself throws when the suite is missing,
 * whatever throwOnFailure says, so the suites must be fetched before a property is touched.
 */
#include "OFX/support/ofx_property_set.h"

#include "OFX/support/ofx_exceptions.h"
#include "OFX/support/ofx_log.h"
#include "OFX/support/ofx_suites.h"

namespace OFX {
namespace {

// True when the call succeeded; otherwise logs it and throws when asked to.
bool check(OfxStatus status, const char* call, const char* name, bool throwOnFailure) {
  if (status == kOfxStatOK) return true;
  // An optional property's failure stays silent: only a failure that throws is logged.
  if (throwOnFailure) {
    Log::print(std::string(call) + " of " + name + " failed: " + statusName(status));
    throwSuiteStatusException(status);
  }
  return false;
}

}  // namespace

bool PropertySet::propSetInt(const char* name, int value, int index, bool throwOnFailure) const {
  // The suite takes the index before the value, the reverse of this method; both are ints, so a
  // swap would compile unnoticed.
  return check(propertySuite().propSetInt(handle_, name, index, value), "propSetInt", name, throwOnFailure);
}

bool PropertySet::propSetDouble(const char* name, double value, int index, bool throwOnFailure) const {
  return check(propertySuite().propSetDouble(handle_, name, index, value), "propSetDouble", name, throwOnFailure);
}

bool PropertySet::propSetString(const char* name, const std::string& value, int index, bool throwOnFailure) const {
  return check(propertySuite().propSetString(handle_, name, index, value.c_str()), "propSetString", name,
               throwOnFailure);
}

bool PropertySet::propSetPointer(const char* name, void* value, int index, bool throwOnFailure) const {
  return check(propertySuite().propSetPointer(handle_, name, index, value), "propSetPointer", name, throwOnFailure);
}

int PropertySet::propGetInt(const char* name, int index, bool throwOnFailure) const {
  int value = 0;
  if (!check(propertySuite().propGetInt(handle_, name, index, &value), "propGetInt", name, throwOnFailure)) return 0;
  return value;
}

double PropertySet::propGetDouble(const char* name, int index, bool throwOnFailure) const {
  double value = 0.0;
  if (!check(propertySuite().propGetDouble(handle_, name, index, &value), "propGetDouble", name, throwOnFailure))
    return 0.0;
  return value;
}

std::string PropertySet::propGetString(const char* name, int index, bool throwOnFailure) const {
  char* value = nullptr;
  if (!check(propertySuite().propGetString(handle_, name, index, &value), "propGetString", name, throwOnFailure))
    return {};
  // The characters are copied, so the result does not depend on the host's buffer; a null pointer
  // with a good status gives an empty string.
  return value != nullptr ? std::string(value) : std::string();
}

void* PropertySet::propGetPointer(const char* name, int index, bool throwOnFailure) const {
  void* value = nullptr;
  if (!check(propertySuite().propGetPointer(handle_, name, index, &value), "propGetPointer", name, throwOnFailure))
    return nullptr;
  return value;
}

int PropertySet::propGetDimension(const char* name, bool throwOnFailure) const {
  int count = 0;
  if (!check(propertySuite().propGetDimension(handle_, name, &count), "propGetDimension", name, throwOnFailure))
    return 0;
  return count;
}

bool PropertySet::propAppendString(const char* name, const std::string& value, bool throwOnFailure) const {
  // The count is the index just past the last value: with values at 0 and 1, the new one goes to
  // 2. A count that cannot be read is taken as 0, and throwOnFailure governs only the write.
  return propSetString(name, value, propGetDimension(name, false), throwOnFailure);
}

}  // namespace OFX
