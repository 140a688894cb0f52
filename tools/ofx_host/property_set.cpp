#include "tools/ofx_host/property_set.h"

#include <mutex>
#include <type_traits>

namespace kavo::ofx_host {
namespace {

// The suite speaks const char* for strings; they are stored as std::string.
template <class T>
using stored = std::conditional_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, std::string, T>;

template <class T>
T out_value(const stored<T>& value) {
  if constexpr (std::is_same_v<T, char*>)
    return const_cast<char*>(value.c_str());
  else
    return value;
}

}  // namespace

void property_set::define(const std::string& name, property_values values) {
  std::unique_lock guard(lock_);
  props_[name] = std::move(values);
}

void property_set::erase(const std::string& name) {
  std::unique_lock guard(lock_);
  props_.erase(name);
}

namespace {
template <class T, class Map>
T read(const Map& props, const std::string& name, int index, T fallback) {
  const auto found = props.find(name);
  if (found == props.end()) return fallback;
  const auto* values = std::get_if<std::vector<T>>(&found->second);
  if (values == nullptr || index < 0 || static_cast<size_t>(index) >= values->size()) return fallback;
  return (*values)[static_cast<size_t>(index)];
}
}  // namespace

int property_set::get_int(const std::string& name, int index, int fallback) const {
  std::shared_lock guard(lock_);
  return read<int>(props_, name, index, fallback);
}

double property_set::get_double(const std::string& name, int index, double fallback) const {
  std::shared_lock guard(lock_);
  return read<double>(props_, name, index, fallback);
}

std::string property_set::get_string(const std::string& name, int index, const std::string& fallback) const {
  std::shared_lock guard(lock_);
  return read<std::string>(props_, name, index, fallback);
}

void* property_set::get_pointer(const std::string& name, int index) const {
  std::shared_lock guard(lock_);
  return read<void*>(props_, name, index, nullptr);
}

int property_set::dimension(const std::string& name) const {
  std::shared_lock guard(lock_);
  const auto found = props_.find(name);
  if (found == props_.end()) return -1;
  return std::visit([](const auto& values) { return static_cast<int>(values.size()); }, found->second);
}

std::map<std::string, property_values> property_set::snapshot() const {
  std::shared_lock guard(lock_);
  return props_;
}

void property_set::copy_from(const property_set& other) {
  const auto values = other.snapshot();
  std::unique_lock guard(lock_);
  for (const auto& [name, value] : values) props_[name] = value;
}

template <class T>
OfxStatus property_set::set(const char* name, int index, T value) {
  if (name == nullptr || index < 0) return kOfxStatErrBadIndex;
  std::unique_lock guard(lock_);
  auto found = props_.find(name);
  if (found == props_.end()) {
    if (!open_) return kOfxStatErrUnknown;
    found = props_.emplace(name, std::vector<stored<T>>{}).first;
  }
  auto* values = std::get_if<std::vector<stored<T>>>(&found->second);
  if (values == nullptr) return kOfxStatErrValue;
  if (static_cast<size_t>(index) > values->size()) return kOfxStatErrBadIndex;
  if (static_cast<size_t>(index) == values->size())
    values->push_back(stored<T>(value));
  else
    (*values)[static_cast<size_t>(index)] = stored<T>(value);
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::set_n(const char* name, int count, const T* values) {
  if (name == nullptr || count < 0 || (count > 0 && values == nullptr)) return kOfxStatErrBadIndex;
  std::unique_lock guard(lock_);
  auto found = props_.find(name);
  if (found == props_.end()) {
    if (!open_) return kOfxStatErrUnknown;
    found = props_.emplace(name, std::vector<stored<T>>{}).first;
  }
  auto* stored_values = std::get_if<std::vector<stored<T>>>(&found->second);
  if (stored_values == nullptr) return kOfxStatErrValue;
  stored_values->assign(values, values + count);
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::get(const char* name, int index, T* value) const {
  if (name == nullptr || value == nullptr) return kOfxStatErrBadHandle;
  std::shared_lock guard(lock_);
  const auto found = props_.find(name);
  if (found == props_.end()) return kOfxStatErrUnknown;
  const auto* values = std::get_if<std::vector<stored<T>>>(&found->second);
  if (values == nullptr) return kOfxStatErrValue;
  if (index < 0 || static_cast<size_t>(index) >= values->size()) return kOfxStatErrBadIndex;
  *value = out_value<T>((*values)[static_cast<size_t>(index)]);
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::get_n(const char* name, int count, T* out) const {
  for (int i = 0; i < count; ++i)
    if (const OfxStatus status = get(name, i, out + i); status != kOfxStatOK) return status;
  return kOfxStatOK;
}

OfxStatus property_set::reset(const char* name) {
  if (name == nullptr) return kOfxStatErrBadHandle;
  std::shared_lock guard(lock_);
  return props_.count(name) != 0 ? kOfxStatOK : kOfxStatErrUnknown;
}

OfxStatus property_set::get_dimension(const char* name, int* count) const {
  if (name == nullptr || count == nullptr) return kOfxStatErrBadHandle;
  const int found = dimension(name);
  if (found < 0) return kOfxStatErrUnknown;
  *count = found;
  return kOfxStatOK;
}

namespace {

property_set* set_of(OfxPropertySetHandle handle) { return property_set::from(handle); }

// The suite's functions, one instance per value type.
template <class T>
OfxStatus set_one(OfxPropertySetHandle h, const char* name, int index, T value) {
  return h ? set_of(h)->set<T>(name, index, value) : kOfxStatErrBadHandle;
}
template <class T>
OfxStatus set_many(OfxPropertySetHandle h, const char* name, int count, const T* values) {
  return h ? set_of(h)->set_n<T>(name, count, values) : kOfxStatErrBadHandle;
}
template <class T>
OfxStatus get_one(OfxPropertySetHandle h, const char* name, int index, T* value) {
  return h ? set_of(h)->get<T>(name, index, value) : kOfxStatErrBadHandle;
}
template <class T>
OfxStatus get_many(OfxPropertySetHandle h, const char* name, int count, T* values) {
  return h ? set_of(h)->get_n<T>(name, count, values) : kOfxStatErrBadHandle;
}
OfxStatus reset(OfxPropertySetHandle h, const char* name) { return h ? set_of(h)->reset(name) : kOfxStatErrBadHandle; }
OfxStatus get_dimension(OfxPropertySetHandle h, const char* name, int* count) {
  return h ? set_of(h)->get_dimension(name, count) : kOfxStatErrBadHandle;
}

const OfxPropertySuiteV1 property_table = {
    set_one<void*>,   set_one<const char*>, set_one<double>,  set_one<int>,   set_many<void*>, set_many<const char*>,
    set_many<double>, set_many<int>,        get_one<void*>,   get_one<char*>, get_one<double>, get_one<int>,
    get_many<void*>,  get_many<char*>,      get_many<double>, get_many<int>,  reset,           get_dimension};

}  // namespace

const OfxPropertySuiteV1* property_suite() { return &property_table; }

}  // namespace kavo::ofx_host
