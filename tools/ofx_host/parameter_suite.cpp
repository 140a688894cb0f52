// The parameter suite of the test host: integer, boolean, choice and double values, animated by step
// keys; other parameter kinds have no value.
#include <cstdarg>
#include <cstring>

#include "tools/ofx_host/host_objects.h"

namespace kavo::ofx_host {
namespace {

// A handle is just the object's address under the API's type. Nothing verifies it beyond the
// callers' null tests, so it must come from this host and its object must still exist.
host_param_set* set_of(OfxParamSetHandle handle) { return reinterpret_cast<host_param_set*>(handle); }
host_param* param_of(OfxParamHandle handle) { return reinterpret_cast<host_param*>(handle); }

// These three share int_value and int_keys. The answer also decides which type is taken from the
// variable arguments, so adding a type here changes what the plug-in must pass.
bool holds_int(const host_param& p) {
  return p.type == kOfxParamTypeInteger || p.type == kOfxParamTypeBoolean || p.type == kOfxParamTypeChoice;
}

OfxStatus param_define(OfxParamSetHandle set, const char* type, const char* name, OfxPropertySetHandle* props) {
  if (set == nullptr || type == nullptr || name == nullptr) return kOfxStatErrBadHandle;
  host_param_set* params = set_of(set);
  auto* owner = static_cast<host_effect*>(params->props.owner());
  // Parameters can be defined only on a descriptor; an instance's set is refused.
  if (owner != nullptr && owner->is_instance) return kOfxStatErrBadHandle;
  // Names are unique within a set, since param_get_handle looks parameters up by name alone.
  if (params->find(name) != nullptr) return kOfxStatErrExists;
  const property_schema* schema = param_descriptor_properties(type);
  if (schema == nullptr || owner == nullptr) return kOfxStatErrUnknown;
  auto param = std::make_unique<host_param>(owner, name, type, *schema, owner->host->extensions);
  // The plug-in may not write the type and name properties, so the host fills them in over the
  // schema's placeholders.
  param->props.define(kOfxPropType, kOfxTypeParameter);
  param->props.define(kOfxPropName, std::string(name));
  param->props.define(kOfxParamPropType, std::string(type));
  param->props.define_default(kOfxParamPropScriptName, std::vector<std::string>{name});
  // The handle must be taken before the move below, which leaves param null. The parameter itself
  // stays at the same heap address, so the handle remains good.
  if (props != nullptr) *props = param->props.handle();
  params->params.push_back(std::move(param));
  return kOfxStatOK;
}

OfxStatus param_get_handle(OfxParamSetHandle set, const char* name, OfxParamHandle* param,
                           OfxPropertySetHandle* props) {
  if (set == nullptr || name == nullptr || param == nullptr) return kOfxStatErrBadHandle;
  host_param* found = set_of(set)->find(name);
  if (found == nullptr) return kOfxStatErrUnknown;
  *param = reinterpret_cast<OfxParamHandle>(found);
  // The property handle is optional: a caller that wants only the parameter passes null.
  if (props != nullptr) *props = found->props.handle();
  return kOfxStatOK;
}

OfxStatus param_set_get_property_set(OfxParamSetHandle set, OfxPropertySetHandle* props) {
  if (set == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = set_of(set)->props.handle();
  return kOfxStatOK;
}

OfxStatus param_get_property_set(OfxParamHandle param, OfxPropertySetHandle* props) {
  if (param == nullptr || props == nullptr) return kOfxStatErrBadHandle;
  *props = param_of(param)->props.handle();
  return kOfxStatOK;
}

// The time a plain read takes: the parameter set's, which the instance moves with the timeline.
double timeline_time(const host_param& p) { return p.effect != nullptr ? p.effect->params.current_time : 0.0; }

// The parameter's type picks the pointer type taken from args, and a mismatch with what the
// plug-in passed would be undefined behaviour. Kinds without a value take no argument. After this
// call the caller may only va_end the list.
OfxStatus read_value(host_param& p, double time, va_list args) {
  std::lock_guard guard(p.lock);
  if (holds_int(p)) {
    int* out = va_arg(args, int*);
    if (out == nullptr) return kOfxStatErrBadHandle;
    *out = p.int_at(time);
    return kOfxStatOK;
  }
  // Doubles have no keys here, so time plays no part and each time reads the same value.
  if (p.type == kOfxParamTypeDouble) {
    double* out = va_arg(args, double*);
    if (out == nullptr) return kOfxStatErrBadHandle;
    *out = p.double_value;
    return kOfxStatOK;
  }
  return kOfxStatErrUnsupported;
}

OfxStatus param_get_value(OfxParamHandle param, ...) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  // A plain read is a timed read at the set's current time, so for an animated choice it follows
  // the timeline.
  const OfxStatus status = read_value(*param_of(param), timeline_time(*param_of(param)), args);
  va_end(args);
  return status;
}

OfxStatus param_get_value_at_time(OfxParamHandle param, OfxTime time, ...) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, time);
  const OfxStatus status = read_value(*param_of(param), time, args);
  va_end(args);
  return status;
}

OfxStatus param_get_derivative(OfxParamHandle, OfxTime, ...) { return kOfxStatErrUnsupported; }
OfxStatus param_get_integral(OfxParamHandle, OfxTime, OfxTime, ...) { return kOfxStatErrUnsupported; }

// Values arrive by value, not by pointer as in read_value. Default argument promotion turns a bool
// into int and a float into double, so these two types are enough.
OfxStatus write_value(host_param& p, va_list args) {
  std::lock_guard guard(p.lock);
  if (holds_int(p)) {
    p.int_value = va_arg(args, int);
    // A plain write replaces the animation: with keys at 0 and 10, writing 2 removes both and
    // leaves the value 2 for all times.
    p.int_keys.clear();
    return kOfxStatOK;
  }
  if (p.type == kOfxParamTypeDouble) {
    p.double_value = va_arg(args, double);
    return kOfxStatOK;
  }
  return kOfxStatErrUnsupported;
}

OfxStatus param_set_value(OfxParamHandle param, ...) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  va_list args;
  va_start(args, param);
  const OfxStatus status = write_value(*param_of(param), args);
  va_end(args);
  return status;
}

OfxStatus param_set_value_at_time(OfxParamHandle param, OfxTime time, ...) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  host_param& p = *param_of(param);
  // Only the integer-valued kinds have keys, so a double is refused before its argument is
  // touched.
  if (!holds_int(p)) return kOfxStatErrUnsupported;
  va_list args;
  va_start(args, time);
  const int value = va_arg(args, int);
  va_end(args);
  std::lock_guard guard(p.lock);
  // A key already at this time is overwritten; int_value and the other keys stay as they are.
  p.int_keys[time] = value;
  return kOfxStatOK;
}

OfxStatus param_get_num_keys(OfxParamHandle param, unsigned int* keys) {
  if (param == nullptr || keys == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard guard(param_of(param)->lock);
  *keys = static_cast<unsigned>(param_of(param)->int_keys.size());
  return kOfxStatOK;
}

OfxStatus param_get_key_time(OfxParamHandle param, unsigned int nth, OfxTime* time) {
  if (param == nullptr || time == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard guard(param_of(param)->lock);
  const auto& keys = param_of(param)->int_keys;
  // nth counts from zero, so with keys at 0, 5 and 10, index 1 gives 5 and index 3 is refused. An
  // empty list refuses every index, which keeps std::next within the map.
  if (nth >= keys.size()) return kOfxStatErrBadIndex;
  *time = std::next(keys.begin(), nth)->first;
  return kOfxStatOK;
}

OfxStatus param_get_key_index(OfxParamHandle, OfxTime, int, int*) { return kOfxStatFailed; }

OfxStatus param_delete_key(OfxParamHandle param, OfxTime time) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard guard(param_of(param)->lock);
  // The time must equal the key's exactly: 5.001 does not remove a key at 5. erase returns the
  // number removed, so zero means there was no such key.
  return param_of(param)->int_keys.erase(time) != 0 ? kOfxStatOK : kOfxStatErrBadIndex;
}

OfxStatus param_delete_all_keys(OfxParamHandle param) {
  if (param == nullptr) return kOfxStatErrBadHandle;
  std::lock_guard guard(param_of(param)->lock);
  // int_value is left alone, unlike in write_value, which sets it as well.
  param_of(param)->int_keys.clear();
  return kOfxStatOK;
}

OfxStatus param_copy(OfxParamHandle, OfxParamHandle, OfxTime, const OfxRangeD*) { return kOfxStatErrUnsupported; }
// The edit calls only check the handle; the host keeps no record of the group, so begin and end
// need not be paired.
OfxStatus param_edit_begin(OfxParamSetHandle set, const char*) { return set ? kOfxStatOK : kOfxStatErrBadHandle; }
OfxStatus param_edit_end(OfxParamSetHandle set) { return set ? kOfxStatOK : kOfxStatErrBadHandle; }

// The entries are matched by position to the members of OfxParameterSuiteV1. param_get_value and
// param_set_value have the same signature, so swapping them would still compile.
const OfxParameterSuiteV1 parameter_table = {
    param_define,        param_get_handle,        param_set_get_property_set, param_get_property_set,
    param_get_value,     param_get_value_at_time, param_get_derivative,       param_get_integral,
    param_set_value,     param_set_value_at_time, param_get_num_keys,         param_get_key_time,
    param_get_key_index, param_delete_key,        param_delete_all_keys,      param_copy,
    param_edit_begin,    param_edit_end};

}  // namespace

// The table is constant and lasts as long as the program, so every caller can share the pointer.
const OfxParameterSuiteV1* parameter_suite() { return &parameter_table; }

}  // namespace kavo::ofx_host
