#pragma once
// Typed access to one of the host's property sets. Every getter and setter takes `throwOnFailure`:
// true for what the plug-in cannot work without (the failure ends the action with the suite's status),
// false for optional properties, where a property the host lacks reads as the type's default (0, 0.0,
// "", null) and a set the host refuses is left out.
#include <string>

#include "OFX/api/ofx_core.h"

namespace OFX {

class PropertySet {
 public:
  PropertySet() = default;
  explicit PropertySet(OfxPropertySetHandle handle) : handle_(handle) {}

  OfxPropertySetHandle propSetHandle() const { return handle_; }
  bool valid() const { return handle_ != nullptr; }

  // Setters: true when the host took the value.
  bool propSetInt(const char* name, int value, int index = 0, bool throwOnFailure = true) const;
  bool propSetDouble(const char* name, double value, int index = 0, bool throwOnFailure = true) const;
  bool propSetString(const char* name, const std::string& value, int index = 0, bool throwOnFailure = true) const;
  bool propSetPointer(const char* name, void* value, int index = 0, bool throwOnFailure = true) const;

  int propGetInt(const char* name, int index = 0, bool throwOnFailure = true) const;
  double propGetDouble(const char* name, int index = 0, bool throwOnFailure = true) const;
  std::string propGetString(const char* name, int index = 0, bool throwOnFailure = true) const;
  void* propGetPointer(const char* name, int index = 0, bool throwOnFailure = true) const;
  int propGetDimension(const char* name, bool throwOnFailure = true) const;

  // Appends a value to a multi-valued string property.
  bool propAppendString(const char* name, const std::string& value, bool throwOnFailure = true) const;

 private:
  OfxPropertySetHandle handle_ = nullptr;
};

}  // namespace OFX
