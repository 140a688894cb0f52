#include "OFX/support/ofx_params.h"

#include "OFX/support/ofx_suites.h"

namespace OFX {

// Choice and boolean parameters both answer with one int.
int Param::intValue() const {
  int value = 0;
  checkStatus(parameterSuite().paramGetValue(handle_, &value));
  return value;
}

int Param::intValueAtTime(double time) const {
  int value = 0;
  checkStatus(parameterSuite().paramGetValueAtTime(handle_, time, &value));
  return value;
}

}  // namespace OFX
