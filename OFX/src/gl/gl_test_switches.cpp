/*
 * Holds the process's single set of fault switches, made on first use.
 */
#include "OFX/src/gl/gl_test_switches.h"

gl_test_switches& gl_faults() {
  static gl_test_switches switches;
  return switches;
}
