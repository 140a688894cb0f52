#pragma once
// The host's property sets behind OfxPropertySetHandle, and the property suite that plug-ins read and
// write them through. An object's set holds exactly the properties of its kind (property_schema.h) that
// the host's extensions allow, each with its default until written. Through the suite, as a standard
// host answers: a name the set does not hold is kOfxStatErrUnknown, a write of a read-only property or
// a value of another type kOfxStatErrValue, an index past the dimension kOfxStatErrBadIndex.
//
// A set made without a schema is an action's arguments: it holds what the host defines, read only to
// the plug-in.
#include <map>
#include <shared_mutex>
#include <string>
#include <vector>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_property_suite.h"
#include "tools/ofx_host/property_schema.h"

namespace kavo::ofx_host {

class property_set {
 public:
  property_set() = default;
  // `extensions`: the extension flags the host offers; properties of others are not in the set.
  property_set(const property_schema& schema, unsigned extensions, void* owner = nullptr);
  property_set(const property_set&) = delete;
  property_set& operator=(const property_set&) = delete;

  OfxPropertySetHandle handle() { return reinterpret_cast<OfxPropertySetHandle>(this); }
  static property_set* from(OfxPropertySetHandle handle) { return reinterpret_cast<property_set*>(handle); }
  // What the set belongs to (the host, an effect, a clip), for the suites that get only the handle.
  void* owner() const { return owner_; }

  // The host's side: replaces all values of a property. A name the object's kind does not have, a
  // value of another type or of another fixed dimension is the host's own fault and throws
  // std::logic_error; a property of an extension the host does not offer is left out.
  void define(const std::string& name, property_values values);
  void define(const std::string& name, int value) { define(name, std::vector<int>{value}); }
  void define(const std::string& name, double value) { define(name, std::vector<double>{value}); }
  void define(const std::string& name, const std::string& value) { define(name, std::vector<std::string>{value}); }
  void define(const std::string& name, const char* value) { define(name, std::string(value)); }
  void define(const std::string& name, void* value) { define(name, std::vector<void*>{value}); }
  // The same for a value the object starts with (a default the host knows only at run time, such as
  // the bundle's path): reset returns to it, and snapshot leaves it out.
  void define_default(const std::string& name, property_values values);
  bool holds(const std::string& name) const;

  // The host's reads; `fallback` when the property is missing, of another type, or shorter.
  int get_int(const std::string& name, int index = 0, int fallback = 0) const;
  double get_double(const std::string& name, int index = 0, double fallback = 0.0) const;
  std::string get_string(const std::string& name, int index = 0, const std::string& fallback = {}) const;
  void* get_pointer(const std::string& name, int index = 0) const;
  int dimension(const std::string& name) const;  // -1 when missing
  // The properties the plug-in or the host wrote (defaults left out).
  std::map<std::string, property_values> snapshot() const;
  // Copies every written property of `other` that this set holds (a descriptor into its instance).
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
  struct entry {
    property_values values;
    property_values defaults;
    int dimension = any_dimension;
    plugin_access access = plugin_access::read_only;
    bool written = false;
  };
  template <class T>
  OfxStatus writable(const char* name, std::vector<T>*& values, entry*& found);

  mutable std::shared_mutex lock_;
  std::map<std::string, entry> props_;
  const property_schema* schema_ = nullptr;
  void* owner_ = nullptr;
};

const OfxPropertySuiteV1* property_suite();

}  // namespace kavo::ofx_host
