#include "OFX/src/cl/cl_test_switches.h"

cl_test_switches& cl_faults() {
  static cl_test_switches switches;
  return switches;
}
