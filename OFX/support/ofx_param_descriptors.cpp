/*
 * Stores a parameter's settings as properties in the set the host returned when it was defined.
 * Flags become 1 or 0, and most setters pass false so that a host may refuse the property without
 * an exception. Choice options, choice and boolean defaults, page children and the main label are
 * not excused in this way.
 */
#include "OFX/support/ofx_param_descriptors.h"

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_param.h"

namespace OFX {

void ParamDescriptor::setLabels(const std::string& label, const std::string& shortLabel, const std::string& longLabel) {
  props_.propSetString(kOfxPropLabel, label);
  props_.propSetString(kOfxPropShortLabel, shortLabel, 0, false);
  props_.propSetString(kOfxPropLongLabel, longLabel, 0, false);
}

void ParamDescriptor::setHint(const std::string& hint) { props_.propSetString(kOfxParamPropHint, hint, 0, false); }

void ParamDescriptor::setScriptName(const std::string& name) {
  props_.propSetString(kOfxParamPropScriptName, name, 0, false);
}

// The link is the group's name, not a pointer.
void ParamDescriptor::setParent(const GroupParamDescriptor& group) {
  props_.propSetString(kOfxParamPropParent, group.getName(), 0, false);
}

void ParamDescriptor::setEnabled(bool enabled) { props_.propSetInt(kOfxParamPropEnabled, enabled ? 1 : 0, 0, false); }

void ParamDescriptor::setIsSecret(bool secret) { props_.propSetInt(kOfxParamPropSecret, secret ? 1 : 0, 0, false); }

void ParamDescriptor::setEvaluateOnChange(bool evaluate) {
  props_.propSetInt(kOfxParamPropEvaluateOnChange, evaluate ? 1 : 0, 0, false);
}

void ParamDescriptor::setCanUndo(bool undo) { props_.propSetInt(kOfxParamPropCanUndo, undo ? 1 : 0, 0, false); }

void ValueParamDescriptor::setAnimates(bool animates) {
  props_.propSetInt(kOfxParamPropAnimates, animates ? 1 : 0, 0, false);
}

void ChoiceParamDescriptor::appendOption(const std::string& text) {
  props_.propAppendString(kOfxParamPropChoiceOption, text);
}

// Options count from 0 in the order they were appended, so the last of three is 2. The index is
// not checked here.
void ChoiceParamDescriptor::setDefault(int index) { props_.propSetInt(kOfxParamPropDefault, index); }

void BooleanParamDescriptor::setDefault(bool value) { props_.propSetInt(kOfxParamPropDefault, value ? 1 : 0); }

void GroupParamDescriptor::setOpen(bool open) { props_.propSetInt(kOfxParamPropGroupOpen, open ? 1 : 0, 0, false); }

// Children are listed by name, in call order.
void PageParamDescriptor::addChild(const ParamDescriptor& child) {
  props_.propAppendString(kOfxParamPropPageChild, child.getName());
}

}  // namespace OFX
