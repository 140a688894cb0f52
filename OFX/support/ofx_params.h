#pragma once
// Parameters of an effect instance. Values are read at a time: a parameter the host animates has one
// value per time, and a render must use the value at its own time. A host that cannot answer a read
// (some hosts keep no values for a kind of parameter) gets the parameter's default, the value the user
// was shown, so the render goes on; the first such read of each parameter is logged.
#include <atomic>
#include <string>

#include "OFX/api/ofx_param.h"
#include "OFX/support/ofx_property_set.h"

namespace OFX {

class Param {
 public:
  Param(std::string name, OfxParamHandle handle, OfxPropertySetHandle props)
      : name_(std::move(name)), handle_(handle), props_(props) {}
  virtual ~Param() = default;
  Param(const Param&) = delete;
  Param& operator=(const Param&) = delete;

  const std::string& getName() const { return name_; }
  const PropertySet& getPropertySet() const { return props_; }
  OfxParamHandle getHandle() const { return handle_; }

 protected:
  int intValue() const;
  int intValueAtTime(double time) const;

 private:
  int defaultAfterFailedRead(OfxStatus status) const;

  std::string name_;
  OfxParamHandle handle_;
  PropertySet props_;
  mutable std::atomic<bool> failedReadLogged_{false};  // render threads read at once
};

class ChoiceParam : public Param {
 public:
  using Param::Param;
  int getValue() const { return intValue(); }
  int getValueAtTime(double time) const { return intValueAtTime(time); }
};

class BooleanParam : public Param {
 public:
  using Param::Param;
  bool getValue() const { return intValue() != 0; }
  bool getValueAtTime(double time) const { return intValueAtTime(time) != 0; }
};

}  // namespace OFX
