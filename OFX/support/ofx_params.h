#pragma once
// Parameters of an effect instance. Values are read at a time: a parameter the host animates has one
// value per time, and a render must use the value at its own time.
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
  std::string name_;
  OfxParamHandle handle_;
  PropertySet props_;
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
