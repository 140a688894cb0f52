#pragma once
// The host's property sets: named, typed, multi-valued properties behind OfxPropertySetHandle, and
// the property suite that plug-ins read and write them through. A set that is open accepts properties
// the plug-in invents (descriptors record whatever the plug-in declares); a closed set answers
// kOfxStatErrUnknown for names it was not given.
#include <map>
#include <shared_mutex>
#include <string>
#include <variant>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_property_suite.h"

namespace kavo::ofx_host {

using property_values =
    std::variant<std::vector<int>, std::vector<double>, std::vector<std::string>, std::vector<void*>>;

class property_set {
 public:
  explicit property_set(bool open = false, void* owner = nullptr) : open_(open), owner_(owner) {}
  property_set(const property_set&) = delete;
  property_set& operator=(const property_set&) = delete;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static property_set* from(OfxPropertySetHandle handle) { return reinterpret_cast<property_set*>(handle); }
  // What the set belongs to (the host, an effect, a clip), for the suites that get only the handle.
  void* owner() const { return owner_; }

  // The host's side: define or replace a property with all its values.
  void define(const std::string& name, property_values values);
  void define(const std::string& name, int value) { define(name, std::vector<int>{value}); }
  void define(const std::string& name, double value) { define(name, std::vector<double>{value}); }
  void define(const std::string& name, const std::string& value) { define(name, std::vector<std::string>{value}); }
  void define(const std::string& name, const char* value) { define(name, std::string(value)); }
  void define(const std::string& name, void* value) { define(name, std::vector<void*>{value}); }
  void erase(const std::string& name);

  // The host's reads; `fallback` when the property is missing, of another type, or shorter.
  int get_int(const std::string& name, int index = 0, int fallback = 0) const;
  double get_double(const std::string& name, int index = 0, double fallback = 0.0) const;
  std::string get_string(const std::string& name, int index = 0, const std::string& fallback = {}) const;
  void* get_pointer(const std::string& name, int index = 0) const;
  int dimension(const std::string& name) const;  // -1 when missing
  std::map<std::string, property_values> snapshot() const;
  // Copies every property of `other` into this set.
  void copy_from(const property_set& other);

  // The suite's side.
  template <class T>
  OfxStatus set(const char* name, int index, T value);
  template <class T>
  OfxStatus set_n(const char* name, int count, const T* values);
  template <class T>
  OfxStatus get(const char* name, int index, T* value) const;
  template <class T>
  OfxStatus get_n(const char* name, int count, T* values) const;
  OfxStatus reset(const char* name);
  OfxStatus get_dimension(const char* name, int* count) const;

 private:
  mutable std::shared_mutex lock_;
  std::map<std::string, property_values> props_;
  bool open_;
  void* owner_;
};

const OfxPropertySuiteV1* property_suite();

}  // namespace kavo::ofx_host
