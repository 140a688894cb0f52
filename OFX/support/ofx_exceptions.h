#pragma once
// Failures inside the support library and the plug-in travel as exceptions up to the one C boundary of
// each action (ofx_main_entry.cpp), where they become the action's status. Nothing thrown here ever
// reaches the host.
#include <exception>

#include "OFX/api/ofx_core.h"

namespace OFX {
namespace Exception {

// A suite call or a plug-in check failed with an OpenFX status, which the action returns.
class Suite : public std::exception {
 public:
  explicit Suite(OfxStatus status) : status_(status) {}
  OfxStatus status() const { return status_; }
  const char* what() const noexcept override;

 private:
  OfxStatus status_;
};

}  // namespace Exception

// Ends the current action with `status`.
[[noreturn]] void throwSuiteStatusException(OfxStatus status);

// The standard's name of a status ("kOfxStatFailed"), for diagnostics.
const char* statusName(OfxStatus status);

}  // namespace OFX
