#pragma once
// Parameter descriptors: what the plug-in declares about each parameter while it describes a context.
// Each setter writes one property of the standard on the host's descriptor.
#include <string>

#include "OFX/support/ofx_property_set.h"

namespace OFX {

class GroupParamDescriptor;

class ParamDescriptor {
 public:
  ParamDescriptor(std::string name, OfxPropertySetHandle props) : name_(std::move(name)), props_(props) {}
  virtual ~ParamDescriptor() = default;
  ParamDescriptor(const ParamDescriptor&) = delete;
  ParamDescriptor& operator=(const ParamDescriptor&) = delete;

  const std::string& getName() const { return name_; }
  const PropertySet& getPropertySet() const { return props_; }

  void setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel);
  void setLabel(const std::string& label) { setLabels(label, label, label); }
  void setHint(const std::string& hint);
  void setScriptName(const std::string& name);
  void setParent(const GroupParamDescriptor& group);
  void setEnabled(bool enabled);
  void setIsSecret(bool secret);
  void setEvaluateOnChange(bool evaluate);
  void setCanUndo(bool undo);

 protected:
  std::string name_;
  PropertySet props_;
};

// Parameters that hold a value the host may animate.
class ValueParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setAnimates(bool animates);
};

class ChoiceParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void appendOption(const std::string& text);
  void setDefault(int index);
};

class BooleanParamDescriptor : public ValueParamDescriptor {
 public:
  using ValueParamDescriptor::ValueParamDescriptor;
  void setDefault(bool value);
};

class PushButtonParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
};

class GroupParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  void setOpen(bool open);
};

class PageParamDescriptor : public ParamDescriptor {
 public:
  using ParamDescriptor::ParamDescriptor;
  // Children are listed in the order they are added.
  void addChild(const ParamDescriptor& child);
};

}  // namespace OFX
