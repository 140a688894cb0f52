// The properties of parameter descriptors and instances, by parameter type, as the OpenFX reference
// groups them: those of every parameter, of all but groups and pages, of parameters that hold a value,
// of numeric and of double parameters, then each type's own. A property's access differs between the
// descriptor (written in describeInContext) and the instance. The value properties (default, minimum,
// maximum) take the type and dimension of the parameter's value.
#include <cfloat>
#include <climits>
#include <map>

#include "tools/ofx_host/property_schema.h"

namespace kavo::ofx_host {
namespace {

using namespace schema_values;
// These access values say what the plug-in may do; the host itself still fills in fixed
// properties, as param_define does with the name and type.
constexpr plugin_access fixed = plugin_access::read_only;
constexpr plugin_access settable = plugin_access::read_write;
// For lists whose length the plug-in decides, such as a choice's options; their rows start with no
// values.
constexpr int n_values = any_dimension;

// One row serves both schemas, and add picks the access column. Where dimension is a fixed number,
// defaults must hold that many values, as the two empty texts of OfxPropIcon do.
struct param_property {
  std::string name;
  property_values defaults;
  int dimension;
  plugin_access on_descriptor;
  plugin_access on_instance;
};
using param_properties = std::vector<param_property>;

// The empty name, type and script name are placeholders that param_define replaces for each new
// parameter.
const param_properties every_parameter = {
    {"OfxPropType", texts{"OfxTypeParameter"}, 1, fixed, fixed},
    {"OfxPropName", texts{""}, 1, fixed, fixed},
    {"OfxPropLabel", texts{""}, 1, settable, settable},
    {"OfxPropShortLabel", texts{""}, 1, settable, settable},
    {"OfxPropLongLabel", texts{""}, 1, settable, settable},
    {"OfxParamPropType", texts{""}, 1, fixed, fixed},
    {"OfxParamPropSecret", ints{0}, 1, settable, settable},
    {"OfxParamPropHint", texts{""}, 1, settable, settable},
    {"OfxParamPropScriptName", texts{""}, 1, settable, fixed},
    {"OfxParamPropParent", texts{""}, 1, settable, fixed},
    {"OfxParamPropEnabled", ints{1}, 1, settable, settable},
    {"OfxParamPropDataPtr", pointers{nullptr}, 1, settable, settable},
    {"OfxPropIcon", texts{"", ""}, 2, settable, fixed},
};

// Apart from the host's own overlay flag, which is fixed throughout, the plug-in can set these
// only while it describes the parameter.
const param_properties all_but_groups_and_pages = {
    {"OfxParamPropInteractV1", pointers{nullptr}, 1, settable, fixed},
    {"OfxParamPropInteractSize", doubles{0.0, 0.0}, 2, settable, fixed},
    {"OfxParamPropInteractSizeAspect", doubles{1.0}, 1, settable, fixed},
    {"OfxParamPropInteractMinimumSize", doubles{10.0, 10.0}, 2, settable, fixed},
    {"OfxParamPropInteractPreferedSize", ints{10, 10}, 2, settable, fixed},
    {"OfxParamPropHasHostOverlayHandle", ints{0}, 1, fixed, fixed},
    // The standard's name carries the "k" of its macro.
    {"kOfxParamPropUseHostOverlayHandle", ints{0}, 1, settable, fixed},
};

// Of these, only OfxParamPropEvaluateOnChange stays writable on an instance. The two "Is"
// properties report state, so the plug-in can write them on neither side.
const param_properties holding_a_value = {
    {"OfxParamPropAnimates", ints{1}, 1, settable, fixed},
    {"OfxParamPropIsAnimating", ints{0}, 1, fixed, fixed},
    {"OfxParamPropIsAutoKeying", ints{0}, 1, fixed, fixed},
    {"OfxParamPropPersistant", ints{1}, 1, settable, fixed},
    {"OfxParamPropEvaluateOnChange", ints{1}, 1, settable, settable},
    {"OfxParamPropPluginMayWrite", ints{0}, 1, settable, fixed},
    {"OfxParamPropCacheInvalidation", texts{"OfxParamInvalidateValueChange"}, 1, settable, fixed},
    {"OfxParamPropCanUndo", ints{1}, 1, settable, fixed},
};

// Both have one value whatever the parameter's dimension, so a Double3D shares one increment among
// its three components. RGB and RGBA hold doubles too, but lack the doubles_too flag and do not
// get these.
const param_properties of_doubles = {
    {"OfxParamPropIncrement", doubles{1.0}, 1, settable, settable},
    {"OfxParamPropDigits", ints{2}, 1, settable, settable},
};

// The value a parameter holds: its default's zero and the extremes of its range.
struct value_shape {
  // The element type chosen here becomes the type of the default and range properties, so all
  // three members must use the same one and hold dimension values each.
  property_values zero;
  property_values lowest;
  property_values highest;
  int dimension;
};

// Parentheses matter here: ints(3, 0) is three zeros, while ints{3, 0} would be the two values 3
// and 0.
value_shape int_values(int count) {
  return {ints(count, 0), ints(count, INT_MIN), ints(count, INT_MAX), count};
}
// The lowest double is -DBL_MAX; DBL_MIN is the smallest positive normal value and would shut out
// zero and negatives.
value_shape double_values(int count) {
  return {doubles(count, 0.0), doubles(count, -DBL_MAX), doubles(count, DBL_MAX), count};
}
// Text has no extremes, so empty strings fill the range. They reach a schema only for
// OfxParamTypeString, the one text kind flagged numeric.
value_shape text_value() { return {texts{""}, texts{""}, texts{""}, 1}; }

// Bits that schema_of tests one by one, so a kind combines them with |. An integer has interact |
// value | numeric, which is 1 + 2 + 4 = 7.
enum groups : unsigned {
  no_value = 0,
  interact = 1u << 0,  // all but groups and pages
  value = 1u << 1,
  numeric = 1u << 2,
  doubles_too = 1u << 3,
};

// shape is read only when the value or numeric bit is set; for push buttons, groups and pages it
// is just a filler.
struct param_kind {
  unsigned groups;
  value_shape shape;
  param_properties own;
};

// The keys are the parameter types the host accepts; param_define refuses a type that has no row
// here. Booleans and choices hold integers but are not numeric, so they get a default and no
// minimum or maximum.
const std::map<std::string, param_kind>& param_kinds() {
  static const std::map<std::string, param_kind> kinds = {
      {"OfxParamTypeInteger", {interact | value | numeric, int_values(1), {}}},
      {"OfxParamTypeInteger2D",
       {interact | value | numeric, int_values(2), {{"OfxParamPropDimensionLabel", texts{""}, 1, settable, fixed}}}},
      {"OfxParamTypeInteger3D",
       {interact | value | numeric, int_values(3), {{"OfxParamPropDimensionLabel", texts{""}, 1, settable, fixed}}}},
      {"OfxParamTypeDouble",
       {interact | value | numeric | doubles_too,
        double_values(1),
        {{"OfxParamPropShowTimeMarker", ints{0}, 1, settable, settable},
         {"OfxParamPropDoubleType", texts{"OfxParamDoubleTypePlain"}, 1, settable, fixed}}}},
      {"OfxParamTypeDouble2D",
       {interact | value | numeric | doubles_too,
        double_values(2),
        {{"OfxParamPropDoubleType", texts{"OfxParamDoubleTypePlain"}, 1, settable, fixed}}}},
      {"OfxParamTypeDouble3D",
       {interact | value | numeric | doubles_too,
        double_values(3),
        {{"OfxParamPropDoubleType", texts{"OfxParamDoubleTypePlain"}, 1, settable, fixed}}}},
      {"OfxParamTypeRGB", {interact | value, double_values(3), {}}},
      {"OfxParamTypeRGBA", {interact | value, double_values(4), {}}},
      {"OfxParamTypeBoolean", {interact | value, int_values(1), {}}},
      {"OfxParamTypeChoice",
       {interact | value,
        int_values(1),
        {{"OfxParamPropChoiceOption", texts{}, n_values, settable, settable}, {"OfxParamPropChoiceOrder", ints{}, n_values, settable, settable}}}},
      {"OfxParamTypeStrChoice",
       {interact | value,
        text_value(),
        {{"OfxParamPropChoiceOption", texts{}, n_values, settable, settable}, {"OfxParamPropChoiceEnum", texts{}, n_values, settable, settable}}}},
      {"OfxParamTypeString",
       {interact | value | numeric,
        text_value(),
        {{"OfxParamPropStringMode", texts{"OfxParamStringIsSingleLine"}, 1, settable, fixed},
         {"OfxParamPropStringFilePathExists", ints{1}, 1, settable, fixed}}}},
      {"OfxParamTypeCustom",
       {interact | value, text_value(), {{"OfxParamPropCustomCallbackV1", pointers{nullptr}, 1, settable, fixed}}}},
      {"OfxParamTypePushButton", {interact, text_value(), {}}},
      {"OfxParamTypeGroup", {no_value, text_value(), {{"OfxParamPropGroupOpen", ints{1}, 1, settable, fixed}}}},
      {"OfxParamTypePage", {no_value, text_value(), {{"OfxParamPropPageChild", texts{}, n_values, settable, fixed}}}},
  };
  return kinds;
}

// Appends without looking for duplicates, so a property name should appear in only one of the
// groups that a kind combines.
void add(property_schema& schema, const param_properties& properties, bool instance) {
  for (const auto& p : properties)
    schema.push_back({p.name, p.defaults, p.dimension, instance ? p.on_instance : p.on_descriptor});
}

// Joins the shared groups, then the kind's own rows. An integer gets 13 + 7 + 1 + 8 + 4 = 33
// properties, a one-dimensional double 2 + 2 more, 37 in all, and a group only 13 + 1 = 14.
property_schema schema_of(const param_kind& kind, bool instance) {
  property_schema schema;
  add(schema, every_parameter, instance);
  if (kind.groups & interact) add(schema, all_but_groups_and_pages, instance);
  if (kind.groups & value) {
    // Built here rather than in a table because its type and dimension follow the kind: Double2D
    // starts at two zeros. An instance can read its default but not change it.
    add(schema, {{"OfxParamPropDefault", kind.shape.zero, kind.shape.dimension, settable, fixed}}, instance);
    add(schema, holding_a_value, instance);
  }
  if (kind.groups & numeric) {
    const value_shape& s = kind.shape;
    // The display range starts as wide as the hard one. All four stay writable on an instance, so
    // a plug-in can narrow a range after creation.
    add(schema,
        {{"OfxParamPropMin", s.lowest, s.dimension, settable, settable},
         {"OfxParamPropMax", s.highest, s.dimension, settable, settable},
         {"OfxParamPropDisplayMin", s.lowest, s.dimension, settable, settable},
         {"OfxParamPropDisplayMax", s.highest, s.dimension, settable, settable}},
        instance);
  }
  if (kind.groups & doubles_too) add(schema, of_doubles, instance);
  add(schema, kind.own, instance);
  return schema;
}

const property_schema* schema_for(const std::string& type, bool instance) {
  // Built once, on the first call, and C++ makes that initialization thread-safe. The map does not
  // change afterwards, so the pointers handed out stay valid and callers neither copy nor free
  // them.
  static const auto schemas = [] {
    std::map<std::string, std::pair<property_schema, property_schema>> built;
    // In each pair, first is the descriptor's schema and second the instance's; the return below
    // relies on that order.
    for (const auto& [name, kind] : param_kinds()) built[name] = {schema_of(kind, false), schema_of(kind, true)};
    return built;
  }();
  const auto found = schemas.find(type);
  // Null is the answer for an unknown type, so callers must test it before use.
  if (found == schemas.end()) return nullptr;
  return instance ? &found->second.second : &found->second.first;
}

}  // namespace

const property_schema* param_descriptor_properties(const std::string& type) { return schema_for(type, false); }
const property_schema* param_instance_properties(const std::string& type) { return schema_for(type, true); }

}  // namespace kavo::ofx_host
