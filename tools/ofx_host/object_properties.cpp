// The properties of the host, effect, clip, image and texture objects, one table per kind, as the
// OpenFX reference lists them for each object ("Property Sets Reference" and each property's own
// text: its type, dimension and the objects it is read only or read/write on). Names are written out
// here as the standard spells them, apart from the plug-in's own declarations, so that a misspelt
// name on either side is refused. The defaults are what this host answers unless a mode says more.
//
// Left out: the colour management and OCIO properties (an optional extension this host does not
// offer), kOfxPropHostOSHandle (no window system handle) and kOfxImageEffectPropCPURenderSupported
// (optional; a host without it renders on the CPU).
#include "tools/ofx_host/property_schema.h"

namespace kavo::ofx_host {
namespace {

using namespace schema_values;
// Access as the plug-in has it. The host still writes read-only rows through define, as it does
// for a clip's name or its connected state.
constexpr plugin_access ro = plugin_access::read_only;
constexpr plugin_access rw = plugin_access::read_write;
// For rows whose number of values is open, such as a list of depths that starts empty. A row with
// a fixed dimension lists exactly that many defaults: 2 for a project size, 4 for bounds.
constexpr int N = any_dimension;

}  // namespace

// The columns are name, defaults, dimension, access and, on some rows, the extension the row
// belongs to. host_state writes the name, label, contexts and depths from its settings, so the
// empty defaults are only starting points. It also sets the OpenGL and OpenCL render rows; the
// CUDA and Metal rows stay "false" unless the settings' own property list replaces them.
// OfxImageEffectPropOpenCLSupported is not touched by the OpenCL mode, which passes images as
// buffers.
const property_schema& host_properties() {
  // Built once, on the first call, even when threads race for it, and kept until the program ends,
  // so references to it stay valid. The other tables here work the same way.
  static const property_schema table = {
      {"OfxPropAPIVersion", ints{1, 4}, N, ro},
      {"OfxPropType", texts{"OfxTypeImageEffectHost"}, 1, ro},
      {"OfxPropName", texts{""}, 1, ro},
      {"OfxPropLabel", texts{""}, 1, ro},
      {"OfxPropVersion", ints{1, 0, 0}, N, ro},
      {"OfxPropVersionLabel", texts{"1.0"}, 1, ro},
      {"OfxImageEffectHostPropIsBackground", ints{0}, 1, ro},
      {"OfxImageEffectPropSupportsOverlays", ints{0}, 1, ro},
      {"OfxImageEffectPropSupportsMultiResolution", ints{1}, 1, ro},
      {"OfxImageEffectPropSupportsTiles", ints{1}, 1, ro},
      {"OfxImageEffectPropTemporalClipAccess", ints{0}, 1, ro},
      {"OfxImageEffectPropSupportedComponents",
       texts{"OfxImageComponentRGBA", "OfxImageComponentRGB", "OfxImageComponentAlpha"}, N, ro},
      {"OfxImageEffectPropSupportedContexts", texts{}, N, ro},
      {"OfxImageEffectPropSupportedPixelDepths", texts{}, N, ro},
      {"OfxImageEffectPropMultipleClipDepths", ints{0}, 1, ro},
      {"OfxImageEffectPropSupportsMultipleClipPARs", ints{0}, 1, ro},
      {"OfxImageEffectPropSetableFrameRate", ints{0}, 1, ro},
      {"OfxImageEffectPropSetableFielding", ints{0}, 1, ro},
      {"OfxParamHostPropSupportsCustomInteract", ints{0}, 1, ro},
      {"OfxParamHostPropSupportsStringAnimation", ints{0}, 1, ro},
      {"OfxParamHostPropSupportsChoiceAnimation", ints{1}, 1, ro},
      {"OfxParamHostPropSupportsBooleanAnimation", ints{1}, 1, ro},
      {"OfxParamHostPropSupportsCustomAnimation", ints{0}, 1, ro},
      {"OfxParamHostPropSupportsStrChoice", ints{0}, 1, ro},
      {"OfxParamHostPropSupportsStrChoiceAnimation", ints{0}, 1, ro},
      {"OfxParamHostPropSupportsParametricAnimation", ints{0}, 1, ro},
      {"OfxParamHostPropMaxParameters", ints{-1}, 1, ro},
      {"OfxParamHostPropMaxPages", ints{0}, 1, ro},
      {"OfxParamHostPropPageRowColumnCount", ints{0, 0}, 2, ro},
      {"OfxImageEffectInstancePropSequentialRender", ints{0}, 1, ro},
      {"OfxImageEffectPropRenderQualityDraft", ints{0}, 1, ro},
      {"OfxImageEffectHostPropNativeOrigin", texts{"kOfxImageEffectHostPropNativeOriginBottomLeft"}, 1, ro},
      {"OfxImageEffectPropOpenGLRenderSupported", texts{"false"}, 1, ro, opengl_render},
      {"OfxImageEffectPropOpenCLRenderSupported", texts{"false"}, 1, ro, opencl_render},
      {"OfxImageEffectPropOpenCLSupported", texts{"false"}, 1, ro, opencl_render},
      {"OfxImageEffectPropCudaRenderSupported", texts{"false"}, 1, ro, cuda_render},
      {"OfxImageEffectPropCudaStreamSupported", texts{"false"}, 1, ro, cuda_render},
      {"OfxImageEffectPropMetalRenderSupported", texts{"false"}, 1, ro, metal_render},
  };
  return table;
}

// What the plug-in declares about itself: each row but the type and the file path is writable.
// Lists such as contexts and pixel depths start empty, so they hold nothing the plug-in did not
// put there, while single values start from an answer that stands if it stays silent, such as
// tiles supported and no temporal access. The GPU rows shared with the host's table are writable
// here and read-only there, because each side announces its own support.
const property_schema& effect_descriptor_properties() {
  static const property_schema table = {
      {"OfxPropType", texts{"OfxTypeImageEffect"}, 1, ro},
      {"OfxPropLabel", texts{""}, 1, rw},
      {"OfxPropShortLabel", texts{""}, 1, rw},
      {"OfxPropLongLabel", texts{""}, 1, rw},
      {"OfxPropVersion", ints{}, N, rw},
      {"OfxPropVersionLabel", texts{""}, 1, rw},
      {"OfxPropPluginDescription", texts{""}, 1, rw},
      {"OfxImageEffectPropSupportedContexts", texts{}, N, rw},
      {"OfxImageEffectPluginPropGrouping", texts{""}, 1, rw},
      {"OfxImageEffectPluginPropSingleInstance", ints{0}, 1, rw},
      {"OfxImageEffectPluginRenderThreadSafety", texts{"OfxImageEffectRenderInstanceSafe"}, 1, rw},
      {"OfxImageEffectPluginPropHostFrameThreading", ints{1}, 1, rw},
      {"OfxImageEffectPluginPropOverlayInteractV1", pointers{nullptr}, 1, rw},
      {"OfxImageEffectPluginPropOverlayInteractV2", pointers{nullptr}, 1, rw},
      {"OfxImageEffectPropSupportsMultiResolution", ints{1}, 1, rw},
      {"OfxImageEffectPropSupportsTiles", ints{1}, 1, rw},
      {"OfxImageEffectPropTemporalClipAccess", ints{0}, 1, rw},
      {"OfxImageEffectPropSupportedPixelDepths", texts{}, N, rw},
      {"OfxImageEffectPluginPropFieldRenderTwiceAlways", ints{1}, 1, rw},
      {"OfxImageEffectPropMultipleClipDepths", ints{0}, 1, rw},
      {"OfxImageEffectPropSupportsMultipleClipPARs", ints{0}, 1, rw},
      {"OfxImageEffectPropClipPreferencesSlaveParam", texts{}, N, rw},
      {"OfxImageEffectPropNoSpatialAwareness", texts{"false"}, 1, rw},
      {"OfxPluginPropFilePath", texts{""}, 1, ro},
      {"OfxImageEffectPropOpenGLRenderSupported", texts{"false"}, 1, rw, opengl_render},
      {"OfxOpenGLPropPixelDepth", texts{}, N, rw, opengl_render},
      {"OfxImageEffectPropOpenCLRenderSupported", texts{"false"}, 1, rw, opencl_render},
      {"OfxImageEffectPropOpenCLSupported", texts{"false"}, 1, rw, opencl_render},
      {"OfxImageEffectPropCudaRenderSupported", texts{"false"}, 1, rw, cuda_render},
      {"OfxImageEffectPropCudaStreamSupported", texts{"false"}, 1, rw, cuda_render},
      {"OfxImageEffectPropMetalRenderSupported", texts{"false"}, 1, rw, metal_render},
  };
  return table;
}

// The constructor of instance writes the context and the plug-in handle over the empty defaults.
// The rest describes a fixed timeline: 100 frames at 25 fps last 100 / 25 = 4 seconds, and both
// numbers have to agree with the frame range and rate in clip_instance_properties. The plug-in can
// write its instance data, the sequential render and tiles rows, and its OpenGL support, the one
// GPU row an instance has.
const property_schema& effect_instance_properties() {
  static const property_schema table = {
      {"OfxPropType", texts{"OfxTypeImageEffectInstance"}, 1, ro},
      {"OfxImageEffectPropContext", texts{""}, 1, ro},
      {"OfxPropInstanceData", pointers{nullptr}, 1, rw},
      {"OfxImageEffectPropProjectSize", doubles{1920.0, 1080.0}, 2, ro},
      {"OfxImageEffectPropProjectOffset", doubles{0.0, 0.0}, 2, ro},
      {"OfxImageEffectPropProjectExtent", doubles{1920.0, 1080.0}, 2, ro},
      {"OfxImageEffectPropPixelAspectRatio", doubles{1.0}, 1, ro},
      {"OfxImageEffectInstancePropEffectDuration", doubles{100.0}, 1, ro},
      {"OfxImageEffectInstancePropSequentialRender", ints{0}, 1, rw},
      {"OfxImageEffectPropSupportsTiles", ints{1}, 1, rw},
      {"OfxImageEffectPropFrameRate", doubles{25.0}, 1, ro},
      {"OfxPropIsInteractive", ints{0}, 1, ro},
      {"OfxImageEffectPropPluginHandle", pointers{nullptr}, 1, ro},
      {"OfxImageEffectPropOpenGLRenderSupported", texts{"false"}, 1, rw, opengl_render},
  };
  return table;
}

// The type and the name are the host's; host_clip writes the name when it is built. Creating an
// instance copies these values to its clips, so a row added here should get a counterpart in
// clip_instance_properties, as the present rows have.
const property_schema& clip_descriptor_properties() {
  static const property_schema table = {
      {"OfxPropType", texts{"OfxTypeClip"}, 1, ro},
      {"OfxPropName", texts{""}, 1, ro},
      {"OfxPropLabel", texts{""}, 1, rw},
      {"OfxPropShortLabel", texts{""}, 1, rw},
      {"OfxPropLongLabel", texts{""}, 1, rw},
      {"OfxImageEffectPropSupportedComponents", texts{}, N, rw},
      {"OfxImageEffectPropTemporalClipAccess", ints{0}, 1, rw},
      {"OfxImageClipPropOptional", ints{0}, 1, rw},
      {"OfxImageClipPropFieldExtraction", texts{"OfxFieldDoubled"}, 1, rw},
      {"OfxImageClipPropIsMask", ints{0}, 1, rw},
      {"OfxImageEffectPropSupportsTiles", ints{1}, 1, rw},
  };
  return table;
}

// The rows down to OfxImageEffectPropSupportsTiles repeat the descriptor's names, now read-only
// because the plug-in's declarations are settled. The rows after them are the host's answers.
// prepare_clips rewrites some of them for a render: a byte RGBA source changes the Source clip's
// depth from OfxBitDepthFloat to OfxBitDepthByte, and a request without a source sets its
// connected row from 1 to 0.
const property_schema& clip_instance_properties() {
  static const property_schema table = {
      {"OfxPropType", texts{"OfxTypeClip"}, 1, ro},
      {"OfxPropName", texts{""}, 1, ro},
      {"OfxPropLabel", texts{""}, 1, ro},
      {"OfxPropShortLabel", texts{""}, 1, ro},
      {"OfxPropLongLabel", texts{""}, 1, ro},
      {"OfxImageEffectPropSupportedComponents", texts{}, N, ro},
      {"OfxImageEffectPropTemporalClipAccess", ints{0}, 1, ro},
      {"OfxImageClipPropOptional", ints{0}, 1, ro},
      {"OfxImageClipPropFieldExtraction", texts{"OfxFieldDoubled"}, 1, ro},
      {"OfxImageClipPropIsMask", ints{0}, 1, ro},
      {"OfxImageEffectPropSupportsTiles", ints{1}, 1, ro},
      {"OfxImageEffectPropPixelDepth", texts{"OfxBitDepthFloat"}, 1, ro},
      {"OfxImageEffectPropComponents", texts{"OfxImageComponentRGBA"}, 1, ro},
      {"OfxImageClipPropUnmappedPixelDepth", texts{"OfxBitDepthFloat"}, 1, ro},
      {"OfxImageClipPropUnmappedComponents", texts{"OfxImageComponentRGBA"}, 1, ro},
      {"OfxImageEffectPropPreMultiplication", texts{"OfxImageAlphaUnPremultiplied"}, 1, ro},
      {"OfxImagePropPixelAspectRatio", doubles{1.0}, 1, ro},
      {"OfxImageEffectPropFrameRate", doubles{25.0}, 1, ro},
      {"OfxImageEffectPropFrameRange", doubles{0.0, 100.0}, 2, ro},
      {"OfxImageClipPropFieldOrder", texts{"OfxFieldNone"}, 1, ro},
      {"OfxImageClipPropConnected", ints{1}, 1, ro},
      {"OfxImageEffectPropUnmappedFrameRange", doubles{0.0, 100.0}, 2, ro},
      {"OfxImageEffectPropUnmappedFrameRate", doubles{25.0}, 1, ro},
      {"OfxImageClipPropContinuousSamples", ints{0}, 1, ro},
      // One host's own name, prefix included: true while the clip renders a thumbnail.
      {"kOfxImageClipPropThumbnail", ints{0}, 1, ro, clip_thumbnail},
  };
  return table;
}

// The null data, zero bounds and zero row bytes are placeholders that an image with pixels has to
// replace. Bounds are x1, y1, x2, y2 with the upper ends exclusive, so 0, 0, 1920, 1080 is 1920
// pixels wide and 1080 high. The OpenCL image has a row of its own beside the data pointer and is
// tied to opencl_render.
const property_schema& image_properties() {
  static const property_schema table = {
      {"OfxPropType", texts{"OfxTypeImage"}, 1, ro},
      {"OfxImageEffectPropPixelDepth", texts{"OfxBitDepthFloat"}, 1, ro},
      {"OfxImageEffectPropComponents", texts{"OfxImageComponentRGBA"}, 1, ro},
      {"OfxImageEffectPropPreMultiplication", texts{"OfxImageAlphaUnPremultiplied"}, 1, ro},
      {"OfxImageEffectPropRenderScale", doubles{1.0, 1.0}, 2, ro},
      {"OfxImagePropPixelAspectRatio", doubles{1.0}, 1, ro},
      {"OfxImagePropData", pointers{nullptr}, 1, ro},
      {"OfxImagePropBounds", ints{0, 0, 0, 0}, 4, ro},
      {"OfxImagePropRegionOfDefinition", ints{0, 0, 0, 0}, 4, ro},
      {"OfxImagePropRowBytes", ints{0}, 1, ro},
      {"OfxImagePropField", texts{"OfxFieldNone"}, 1, ro},
      {"OfxImagePropUniqueIdentifier", texts{""}, 1, ro},
      {"OfxImageEffectPropOpenCLImage", pointers{nullptr}, 1, ro, opencl_render},
  };
  return table;
}

// The image's properties with the OpenGL texture in place of the pixel data (clipLoadTexture's text).
const property_schema& texture_properties() {
  // The index and target identify the texture; there is no type row, data pointer or OpenCL image.
  // No row names an extension, since fetch_suite already refuses the OpenGL render suite when
  // opengl_render is not offered. Rows shared with image_properties have the same defaults, so a
  // change to one table belongs in the other.
  static const property_schema table = {
      {"OfxImageEffectPropOpenGLTextureIndex", ints{0}, 1, ro},
      {"OfxImageEffectPropOpenGLTextureTarget", ints{0}, 1, ro},
      {"OfxImageEffectPropPixelDepth", texts{"OfxBitDepthFloat"}, 1, ro},
      {"OfxImageEffectPropComponents", texts{"OfxImageComponentRGBA"}, 1, ro},
      {"OfxImageEffectPropPreMultiplication", texts{"OfxImageAlphaUnPremultiplied"}, 1, ro},
      {"OfxImageEffectPropRenderScale", doubles{1.0, 1.0}, 2, ro},
      {"OfxImagePropPixelAspectRatio", doubles{1.0}, 1, ro},
      {"OfxImagePropBounds", ints{0, 0, 0, 0}, 4, ro},
      {"OfxImagePropRegionOfDefinition", ints{0, 0, 0, 0}, 4, ro},
      {"OfxImagePropRowBytes", ints{0}, 1, ro},
      {"OfxImagePropField", texts{"OfxFieldNone"}, 1, ro},
      {"OfxImagePropUniqueIdentifier", texts{""}, 1, ro},
  };
  return table;
}

// host_param_set chooses between this table and the instance one by its `instance` flag. The page
// order is writable here, while the plug-in is still laying out its parameters, and may have any
// length.
const property_schema& param_set_descriptor_properties() {
  static const property_schema table = {
      {"OfxPropParamSetNeedsSyncing", ints{0}, 1, rw},
      {"OfxPluginPropParamPageOrder", texts{}, N, rw},
  };
  return table;
}

// The page order is read-only once an instance exists. The syncing flag stays writable because
// whether the plug-in's private data needs syncing changes during the instance's life.
const property_schema& param_set_instance_properties() {
  static const property_schema table = {
      {"OfxPropParamSetNeedsSyncing", ints{0}, 1, rw},
      {"OfxPluginPropParamPageOrder", texts{}, N, ro},
  };
  return table;
}

}  // namespace kavo::ofx_host
