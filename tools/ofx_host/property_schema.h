#pragma once
// What each kind of object the host hands a plug-in holds, as OpenFX defines it: every property by
// the standard's name, with its type and default (the default values say the type), its dimension,
// and whether the plug-in may write it. The host writes every property of its objects; through the
// property suite a plug-in reaches only these, and a name that is not there is unknown.
//
// Some properties belong to an extension of the standard (the GPU render extensions) or to one host
// (the thumbnail and eye-to-render properties): they exist only in a host that offers that extension.
#include <string>
#include <variant>
#include <vector>

namespace kavo::ofx_host {

using property_values =
    std::variant<std::vector<int>, std::vector<double>, std::vector<std::string>, std::vector<void*>>;

// Short names for a default's values, for the tables that list properties by the hundred.
namespace schema_values {
using ints = std::vector<int>;
using doubles = std::vector<double>;
using texts = std::vector<std::string>;
using pointers = std::vector<void*>;
}  // namespace schema_values

// Any number of values (the standard's "X N").
inline constexpr int any_dimension = 0;

enum class plugin_access { read_only, read_write };

// Bit flags: the extensions a host offers.
enum extension : unsigned {
  standard = 0,
  opengl_render = 1u << 0,  // OpenGL render: the render suite, its properties and texture handles
  opencl_render = 1u << 1,
  cuda_render = 1u << 2,
  metal_render = 1u << 3,
  clip_thumbnail = 1u << 4,  // one host's own: kOfxImageClipPropThumbnail on clip instances
  eye_to_render = 1u << 5,   // one host's own: the eye a stereo render is for, in the render arguments
};
inline constexpr unsigned gpu_render_extensions = opengl_render | opencl_render | cuda_render | metal_render;

struct property_rule {
  std::string name;
  property_values defaults;
  int dimension;  // the number of values, or any_dimension
  plugin_access access;
  extension needs = standard;
};

using property_schema = std::vector<property_rule>;

// The object kinds of an image effect host.
const property_schema& host_properties();
const property_schema& effect_descriptor_properties();
const property_schema& effect_instance_properties();
const property_schema& clip_descriptor_properties();
const property_schema& clip_instance_properties();
const property_schema& image_properties();
const property_schema& texture_properties();  // the handle clipLoadTexture returns
const property_schema& param_set_descriptor_properties();
const property_schema& param_set_instance_properties();
// A parameter of `type` (kOfxParamType...); null for a type this host does not offer.
const property_schema* param_descriptor_properties(const std::string& type);
const property_schema* param_instance_properties(const std::string& type);

}  // namespace kavo::ofx_host
