/*
 * Keeps a locked map of named, typed properties and offers it to plug-ins as a table of C
 * functions. A set built from a schema starts with copies of the defaults; the host changes it
 * through define, while plug-in calls pass through the table's wrappers into set, get and reset,
 * which report a bad request as a status. Both sides share the entries, their written flag and one
 * lock, taken exclusively to write and shared to read. The flag decides what snapshot returns, and
 * so what copy_from carries into another set.
 */
#include "tools/ofx_host/property_set.h"

#include <mutex>
#include <stdexcept>
#include <type_traits>

namespace kavo::ofx_host {
namespace {

// The suite speaks const char* for strings; they are stored as std::string.
template <class T>
using stored = std::conditional_t<std::is_same_v<T, const char*> || std::is_same_v<T, char*>, std::string, T>;

// For strings this hands out a pointer into the stored text, not a copy, so it holds only until
// that property is next written or the set is destroyed. The parameter has to stay a reference: by
// value, the pointer would outlive the string it points into.
template <class T>
T out_value(const stored<T>& value) {
  if constexpr (std::is_same_v<T, char*>)
    return const_cast<char*>(value.c_str());
  else
    return value;
}

}  // namespace

// Keeps the schema's address, not a copy, so the schema must outlive the set: define looks up its
// rules again.
property_set::property_set(const property_schema& schema, unsigned extensions, void* owner)
    : schema_(&schema), owner_(owner) {
  for (const property_rule& rule : schema) {
    // The standard flag is 0 and would fail the bit test, so it is checked first. With extensions
    // 5 (opengl_render 1 and cuda_render 4), a rule needing opencl_render gives 5 & 2 = 0 and is
    // skipped; one needing cuda_render gives 4 and stays.
    if (rule.needs != standard && (extensions & rule.needs) == 0) continue;
    props_[rule.name] = entry{rule.defaults, rule.defaults, rule.dimension, rule.access};
  }
}

namespace {

int count_of(const property_values& values) {
  return std::visit([](const auto& list) { return static_cast<int>(list.size()); }, values);
}

const property_rule* rule_named(const property_schema& schema, const std::string& name) {
  for (const property_rule& rule : schema)
    if (rule.name == name) return &rule;
  return nullptr;
}

}  // namespace

void property_set::define(const std::string& name, property_values values) {
  std::unique_lock guard(lock_);
  if (schema_ == nullptr) {
    // Without a schema every name and type is accepted, and defining a name again replaces the
    // whole entry, its type included.
    props_[name] = entry{values, values, any_dimension, plugin_access::read_only, true};
    return;
  }
  const property_rule* rule = rule_named(*schema_, name);
  // The schema is searched before the map, so a name the kind lacks throws, while a known name
  // absent from the map is one the constructor skipped.
  if (rule == nullptr) throw std::logic_error("the host defines " + name + ", which this object does not have");
  auto found = props_.find(name);
  if (found == props_.end()) return;  // an extension the host does not offer
  if (values.index() != rule->defaults.index())
    throw std::logic_error("the host defines " + name + " with values of another type");
  // A fixed dimension must be filled exactly, because set_n later writes in place and counts on
  // that many values being there.
  if (rule->dimension != any_dimension && count_of(values) != rule->dimension)
    throw std::logic_error("the host defines " + name + " with " + std::to_string(count_of(values)) + " values");
  found->second.values = std::move(values);
  found->second.written = true;
}

void property_set::define_default(const std::string& name, property_values values) {
  // define must run before the lock is taken here: it locks for itself, and std::shared_mutex must
  // not be locked twice by one thread.
  define(name, values);
  std::unique_lock guard(lock_);
  auto found = props_.find(name);
  if (found == props_.end()) return;
  found->second.defaults = std::move(values);
  found->second.written = false;
}

bool property_set::holds(const std::string& name) const {
  std::shared_lock guard(lock_);
  return props_.count(name) != 0;
}

namespace {
// T must be the stored element type exactly: an int property read as double yields the fallback
// and is not converted. The caller must hold the lock.
template <class T, class Map>
T read(const Map& props, const std::string& name, int index, T fallback) {
  const auto found = props.find(name);
  if (found == props.end()) return fallback;
  const auto* values = std::get_if<std::vector<T>>(&found->second.values);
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

// A stored null and a missing property both come back as null; holds tells them apart.
void* property_set::get_pointer(const std::string& name, int index) const {
  std::shared_lock guard(lock_);
  return read<void*>(props_, name, index, nullptr);
}

int property_set::dimension(const std::string& name) const {
  std::shared_lock guard(lock_);
  const auto found = props_.find(name);
  // An empty list counts 0, so -1 is free to mean a missing name, which get_dimension relies on.
  return found == props_.end() ? -1 : count_of(found->second.values);
}

std::map<std::string, property_values> property_set::snapshot() const {
  std::shared_lock guard(lock_);
  std::map<std::string, property_values> written;
  for (const auto& [name, e] : props_)
    if (e.written) written.emplace(name, e.values);
  return written;
}

void property_set::copy_from(const property_set& other) {
  // The snapshot releases the other set's lock before this one's is requested. The two are never
  // held together, so opposite copies in two threads cannot deadlock, and a set can be copied into
  // itself.
  const auto values = other.snapshot();
  std::unique_lock guard(lock_);
  for (const auto& [name, value] : values) {
    auto found = props_.find(name);
    if (found == props_.end() || found->second.values.index() != value.index()) continue;
    found->second.values = value;
    found->second.written = true;
  }
}

// The caller must hold lock_ exclusively, and keep it while it uses the two pointers, since they
// lead into the map's entry.
template <class T>
OfxStatus property_set::writable(const char* name, std::vector<T>*& values, entry*& found) {
  const auto at = props_.find(name);
  if (at == props_.end()) return kOfxStatErrUnknown;
  if (at->second.access != plugin_access::read_write) return kOfxStatErrValue;
  values = std::get_if<std::vector<T>>(&at->second.values);
  if (values == nullptr) return kOfxStatErrValue;
  found = &at->second;
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::set(const char* name, int index, T value) {
  if (name == nullptr) return kOfxStatErrUnknown;
  std::unique_lock guard(lock_);
  std::vector<stored<T>>* values = nullptr;
  entry* found = nullptr;
  if (const OfxStatus status = writable(name, values, found); status != kOfxStatOK) return status;
  const size_t at = static_cast<size_t>(index);
  // A property of any dimension grows by one value set just past its end.
  const size_t limit = found->dimension == any_dimension ? values->size() + 1 : static_cast<size_t>(found->dimension);
  // With any_dimension and 2 values the limit is 3: index 2 appends and index 3 is refused, so the
  // list never gets gaps. A negative index has become a huge size_t by now, hence the test on the
  // int itself.
  if (index < 0 || at >= limit) return kOfxStatErrBadIndex;
  if (at == values->size())
    values->push_back(stored<T>(value));
  else
    (*values)[at] = stored<T>(value);
  found->written = true;
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::set_n(const char* name, int count, const T* values) {
  if (name == nullptr) return kOfxStatErrUnknown;
  // A null array is accepted with count 0, which empties a property of any dimension.
  if (count < 0 || (count > 0 && values == nullptr)) return kOfxStatErrBadIndex;
  std::unique_lock guard(lock_);
  std::vector<stored<T>>* stored_values = nullptr;
  entry* found = nullptr;
  if (const OfxStatus status = writable(name, stored_values, found); status != kOfxStatOK) return status;
  if (found->dimension == any_dimension) {
    stored_values->assign(values, values + count);
  } else {
    if (count > found->dimension) return kOfxStatErrBadIndex;
    // Fewer values than the dimension replace only the first ones: 2 values into a dimension of 4
    // leave the third and fourth as they were.
    for (int i = 0; i < count; ++i) (*stored_values)[static_cast<size_t>(i)] = stored<T>(values[i]);
  }
  found->written = true;
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::get(const char* name, int index, T* value) const {
  if (name == nullptr) return kOfxStatErrUnknown;
  if (value == nullptr) return kOfxStatErrBadHandle;
  std::shared_lock guard(lock_);
  const auto found = props_.find(name);
  if (found == props_.end()) return kOfxStatErrUnknown;
  const auto* values = std::get_if<std::vector<stored<T>>>(&found->second.values);
  if (values == nullptr) return kOfxStatErrValue;
  if (index < 0 || static_cast<size_t>(index) >= values->size()) return kOfxStatErrBadIndex;
  *value = out_value<T>((*values)[static_cast<size_t>(index)]);
  return kOfxStatOK;
}

template <class T>
OfxStatus property_set::get_n(const char* name, int count, T* out) const {
  if (count > 0 && out == nullptr) return kOfxStatErrBadHandle;
  // get locks anew for each value, and the first failure ends the loop with the earlier values
  // already in `out`: asking for 4 where 3 are held fills three and returns kOfxStatErrBadIndex.
  for (int i = 0; i < count; ++i)
    if (const OfxStatus status = get(name, i, out + i); status != kOfxStatOK) return status;
  return kOfxStatOK;
}

OfxStatus property_set::reset(const char* name) {
  if (name == nullptr) return kOfxStatErrUnknown;
  std::unique_lock guard(lock_);
  const auto found = props_.find(name);
  if (found == props_.end()) return kOfxStatErrUnknown;
  if (found->second.access != plugin_access::read_write) return kOfxStatErrValue;
  found->second.values = found->second.defaults;
  // With the flag cleared, copy_from no longer carries this property to another set.
  found->second.written = false;
  return kOfxStatOK;
}

OfxStatus property_set::get_dimension(const char* name, int* count) const {
  if (name == nullptr) return kOfxStatErrUnknown;
  if (count == nullptr) return kOfxStatErrBadHandle;
  const int found = dimension(name);
  if (found < 0) return kOfxStatErrUnknown;
  *count = found;
  return kOfxStatOK;
}

namespace {

// The handle must be one that property_set::handle gave, and its set must still exist.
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

// Entries are matched by position, so they must follow the member order of OfxPropertySuiteV1.
// Strings go in as const char* and come out as char*.
const OfxPropertySuiteV1 property_table = {
    set_one<void*>,   set_one<const char*>, set_one<double>,  set_one<int>,   set_many<void*>, set_many<const char*>,
    set_many<double>, set_many<int>,        get_one<void*>,   get_one<char*>, get_one<double>, get_one<int>,
    get_many<void*>,  get_many<char*>,      get_many<double>, get_many<int>,  reset,           get_dimension};

}  // namespace

const OfxPropertySuiteV1* property_suite() { return &property_table; }

}  // namespace kavo::ofx_host
