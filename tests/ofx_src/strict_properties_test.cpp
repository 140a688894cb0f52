// The test host's objects answer the property suite as a standard host does: only the properties
// OpenFX defines for each object, read-only ones refused, indexes bounded by the dimension, and a GPU
// render extension's properties only where the host offers it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_param.h"
#include "tools/ofx_host/host_objects.h"

namespace {
using namespace kavo;

// One host with one effect descriptor, an effect instance, a clip of each, a choice parameter of each
// and an integer parameter descriptor.
struct host_objects {
  // Members are built in declaration order, so state is complete before descriptor and effect
  // receive its address. The bool passed to each effect tells the descriptor (false) from the
  // instance (true). Settings are fixed here: a case that wants other extensions has to change
  // them before constructing this.
  explicit host_objects(ofx_host::host_settings settings = {})
      : state(std::move(settings)), descriptor(&state, false), effect(&state, true) {
    descriptor_clip = std::make_unique<ofx_host::host_clip>(&descriptor, "Source");
    instance_clip = std::make_unique<ofx_host::host_clip>(&effect, "Source");
    // The same parameter name and type gets one property table on the descriptor and another on
    // the instance below, so the two can answer differently for one property. Both lookups are
    // dereferenced unchecked, so the type passed must be one the host has a table for.
    choice = std::make_unique<ofx_host::host_param>(&descriptor, "mode", kOfxParamTypeChoice,
                                                    *ofx_host::param_descriptor_properties(kOfxParamTypeChoice),
                                                    state.extensions);
    choice_instance = std::make_unique<ofx_host::host_param>(&effect, "mode", kOfxParamTypeChoice,
                                                             *ofx_host::param_instance_properties(kOfxParamTypeChoice),
                                                             state.extensions);
  }
  // Keep this first and the two effects next. Clips and parameters are given the address of an
  // effect, and reverse destruction order releases them before the effects, and the effects before
  // state.
  ofx_host::host_state state;
  ofx_host::host_effect descriptor;
  ofx_host::host_effect effect;
  std::unique_ptr<ofx_host::host_clip> descriptor_clip;
  std::unique_ptr<ofx_host::host_clip> instance_clip;
  std::unique_ptr<ofx_host::host_param> choice;
  std::unique_ptr<ofx_host::host_param> choice_instance;
};

// Descriptor and instance are separate targets because the same property can be writable on one
// and read-only on the other: setting OfxImageClipPropIsMask gives kOfxStatOK on the clip
// descriptor and kOfxStatErrValue on the clip instance.
enum class object { host, effect_descriptor, effect_instance, clip_descriptor, clip_instance, choice, choice_instance };

// The handle refers to a property set inside o, so o has to stay alive while the handle is in use.
// There is no default label, which lets a compiler warn when a new enumerator is not handled; the
// final return is reached only by a value outside the enum.
OfxPropertySetHandle handle_of(host_objects& o, object which) {
  switch (which) {
    case object::host: return o.state.props.handle();
    case object::effect_descriptor: return o.descriptor.props.handle();
    case object::effect_instance: return o.effect.props.handle();
    case object::clip_descriptor: return o.descriptor_clip->props.handle();
    case object::clip_instance: return o.instance_clip->props.handle();
    case object::choice: return o.choice->props.handle();
    case object::choice_instance: return o.choice_instance->props.handle();
  }
  return nullptr;
}

using suite_call = std::function<OfxStatus(const OfxPropertySuiteV1&, OfxPropertySetHandle)>;

// One suite access and the status it must return. The call receives the suite and the handle as
// arguments, so the table can be built before any host object exists.
struct property_case {
  const char* name;
  object on;
  suite_call call;
  OfxStatus status;
  // Last and defaulted, so that only a case about a host without the GPU extensions has to name
  // it.
  bool gpu_render = true;
};

// The value read is dropped, because the cases compare the status alone. It still needs a real
// address to be written to.
OfxStatus get_int(const OfxPropertySuiteV1& s, OfxPropertySetHandle h, const char* name, int index = 0) {
  int value = 0;
  return s.propGetInt(h, name, index, &value);
}
// The string belongs to the host under the property suite's rules, so nothing is freed here.
OfxStatus get_string(const OfxPropertySuiteV1& s, OfxPropertySetHandle h, const char* name, int index = 0) {
  char* value = nullptr;
  return s.propGetString(h, name, index, &value);
}

class strict_properties : public ::testing::TestWithParam<property_case> {};

// Each case builds its own host and objects, so a property set by one case can't alter the answer
// in another. The GPU setting is applied before construction, because the parameters take the
// state's extensions in their constructors.
TEST_P(strict_properties, answer_as_a_standard_host) {
  ofx_host::host_settings settings;
  settings.gpu_render = GetParam().gpu_render;
  host_objects objects(settings);
  // The handle is taken from objects in the same expression that uses it, while objects is still
  // in scope.
  EXPECT_EQ(GetParam().call(*ofx_host::property_suite(), handle_of(objects, GetParam().on)), GetParam().status);
}

using S = const OfxPropertySuiteV1&;
using H = OfxPropertySetHandle;

// Names are written as string literals, since the string is what a plugin and a host exchange. The
// macro kOfxImageEffectPropSupportsMultipleClipDepths, for one, stands for
// "OfxImageEffectPropMultipleClipDepths", without "Supports". Expected refusals: an undefined name
// gives kOfxStatErrUnknown, a read-only property or a wrong value type gives kOfxStatErrValue, and
// an index outside the values gives kOfxStatErrBadIndex.
INSTANTIATE_TEST_SUITE_P(
    objects, strict_properties,
    ::testing::Values(
        property_case{"host_multiple_clip_depths_by_the_standard_name", object::host,
                      [](S s, H h) { return get_int(s, h, "OfxImageEffectPropMultipleClipDepths"); }, kOfxStatOK},
        property_case{"host_multiple_clip_depths_by_another_name", object::host,
                      [](S s, H h) { return get_int(s, h, "OfxImageEffectPropSupportsMultipleClipDepths"); },
                      kOfxStatErrUnknown},
        property_case{"host_properties_are_read_only", object::host,
                      [](S s, H h) { return s.propSetInt(h, "OfxImageEffectPropSupportsTiles", 0, 0); },
                      kOfxStatErrValue},
        property_case{"descriptor_grouping", object::effect_descriptor,
                      [](S s, H h) { return s.propSetString(h, "OfxImageEffectPluginPropGrouping", 0, "Monitoring"); },
                      kOfxStatOK},
        property_case{"descriptor_grouping_misspelt", object::effect_descriptor,
                      [](S s, H h) { return s.propSetString(h, "OfxImageEffectPluginPropGroupin", 0, "Monitoring"); },
                      kOfxStatErrUnknown},
        property_case{"descriptor_type_is_read_only", object::effect_descriptor,
                      [](S s, H h) { return s.propSetString(h, "OfxPropType", 0, "OfxTypeClip"); }, kOfxStatErrValue},
        property_case{"descriptor_text_property_set_as_a_number", object::effect_descriptor,
                      [](S s, H h) { return s.propSetInt(h, "OfxImageEffectPluginPropGrouping", 0, 1); },
                      kOfxStatErrValue},
        property_case{"descriptor_one_value_past_its_dimension", object::effect_descriptor,
                      [](S s, H h) { return s.propSetInt(h, "OfxImageEffectPropSupportsTiles", 1, 1); },
                      kOfxStatErrBadIndex},
        property_case{"descriptor_list_grows_one_value_at_a_time",
                      object::effect_descriptor,
                      [](S s, H h) {
                        // Writing index 0 leaves one value in the list, so the next index to
                        // append at is 1.
                        const OfxStatus first = s.propSetString(h, "OfxImageEffectPropSupportedContexts", 0, "a");
                        // Index 2 would leave index 1 without a value, so it has to be refused
                        // even though the list itself may grow.
                        const OfxStatus gap = s.propSetString(h, "OfxImageEffectPropSupportedContexts", 2, "c");
                        // The status of the second write counts only once the first has been
                        // accepted.
                        return first == kOfxStatOK ? gap : first;
                      },
                      kOfxStatErrBadIndex},
        property_case{"descriptor_read_past_the_values", object::effect_descriptor,
                      [](S s, H h) { return get_string(s, h, "OfxPropType", 1); }, kOfxStatErrBadIndex},
        property_case{"descriptor_opengl_render_with_the_gpu_extensions", object::effect_descriptor,
                      [](S s, H h) { return s.propSetString(h, "OfxImageEffectPropOpenGLRenderSupported", 0, "true"); },
                      kOfxStatOK},
        property_case{"descriptor_opengl_render_without_them", object::effect_descriptor,
                      [](S s, H h) { return s.propSetString(h, "OfxImageEffectPropOpenGLRenderSupported", 0, "true"); },
                      kOfxStatErrUnknown, false},
        property_case{"descriptor_dimension_of_an_unknown_name", object::effect_descriptor,
                      [](S s, H h) {
                        // Only an output slot for the call. The name is well formed but not
                        // defined on an effect descriptor, so the dimension query must fail just
                        // as a get or set would.
                        int count = 0;
                        return s.propGetDimension(h, "OfxImageEffectPropContext", &count);
                      },
                      kOfxStatErrUnknown},
        property_case{"instance_data_is_writable", object::effect_instance,
                      [](S s, H h) { return s.propSetPointer(h, "OfxPropInstanceData", 0, h); }, kOfxStatOK},
        property_case{"instance_pixel_aspect_ratio", object::effect_instance,
                      [](S s, H h) {
                        // The case requires the property to be readable as a double; the ratio
                        // itself is not compared.
                        double ratio = 0.0;
                        return s.propGetDouble(h, "OfxImageEffectPropPixelAspectRatio", 0, &ratio);
                      },
                      kOfxStatOK},
        property_case{"instance_project_size_is_read_only", object::effect_instance,
                      [](S s, H h) { return s.propSetDouble(h, "OfxImageEffectPropProjectSize", 0, 720.0); },
                      kOfxStatErrValue},
        property_case{"clip_descriptor_is_mask", object::clip_descriptor,
                      [](S s, H h) { return s.propSetInt(h, "OfxImageClipPropIsMask", 0, 0); }, kOfxStatOK},
        property_case{"clip_descriptor_has_no_pixel_depth", object::clip_descriptor,
                      [](S s, H h) { return get_string(s, h, "OfxImageEffectPropPixelDepth"); }, kOfxStatErrUnknown},
        property_case{"clip_instance_is_read_only", object::clip_instance,
                      [](S s, H h) { return s.propSetInt(h, "OfxImageClipPropIsMask", 0, 0); }, kOfxStatErrValue},
        property_case{"clip_instance_thumbnail", object::clip_instance,
                      [](S s, H h) { return get_int(s, h, "kOfxImageClipPropThumbnail"); }, kOfxStatOK},
        property_case{"choice_options", object::choice,
                      [](S s, H h) { return s.propSetString(h, "OfxParamPropChoiceOption", 0, "CPU"); }, kOfxStatOK},
        property_case{"choice_has_no_double_type", object::choice,
                      [](S s, H h) { return s.propSetString(h, "OfxParamPropDoubleType", 0, "OfxParamDoubleTypePlain"); },
                      kOfxStatErrUnknown},
        property_case{"choice_instance_default_is_read_only", object::choice_instance,
                      [](S s, H h) { return s.propSetInt(h, "OfxParamPropDefault", 0, 1); }, kOfxStatErrValue},
        property_case{"choice_instance_can_be_disabled", object::choice_instance,
                      [](S s, H h) { return s.propSetInt(h, "OfxParamPropEnabled", 0, 0); }, kOfxStatOK}),
    [](const auto& test_info) { return std::string(test_info.param.name); });

// The host's own code defines only what the object has: a slip there is caught, not passed on.
TEST(strict_properties_host_side, an_unknown_name_is_the_hosts_fault) {
  // Default settings are enough, as neither define below concerns a GPU extension.
  host_objects objects;
  // On this side a bad name throws std::logic_error, where the suite would return a status to the
  // plugin. The string follows the macro's name and not its value, an easy mistake to make.
  EXPECT_THROW(objects.descriptor.props.define("OfxImageEffectPropSupportsMultipleClipDepths", 0), std::logic_error);
  // The name is right here and the type is wrong: the property holds an integer and 1.0 is a
  // double, so define has to check the type as well as the name.
  EXPECT_THROW(objects.descriptor.props.define(kOfxImageEffectPropSupportsTiles, 1.0), std::logic_error);
}

}  // namespace
