/*
 * Copies the host's in-arguments into plain structs, so that the action code need not touch
 * property names. The three public readers share the small helpers for window, scale and field.
 * Reads that pass false are the optional ones, and their results fall back to a neutral value.
 */
#include "OFX/support/ofx_arguments.h"

#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_host_extensions.h"
#include "OFX/api/ofx_image_effect.h"

namespace OFX {
namespace {

// The four ints are x1, y1, x2, y2, in the order of OfxRectI's members. No read here passes false,
// unlike those of the scale and the field.
OfxRectI read_window(const PropertySet& in) {
  return OfxRectI{in.propGetInt(kOfxImageEffectPropRenderWindow, 0), in.propGetInt(kOfxImageEffectPropRenderWindow, 1),
                  in.propGetInt(kOfxImageEffectPropRenderWindow, 2), in.propGetInt(kOfxImageEffectPropRenderWindow, 3)};
}

OfxPointD read_scale(const PropertySet& in) {
  // A scale needs both axes: with a dimension of 0 or 1 the result is 1.0 by 1.0, not one host
  // value mixed with a default.
  if (in.propGetDimension(kOfxImageEffectPropRenderScale, false) < 2) return OfxPointD{1.0, 1.0};
  return OfxPointD{in.propGetDouble(kOfxImageEffectPropRenderScale, 0, false),
                   in.propGetDouble(kOfxImageEffectPropRenderScale, 1, false)};
}

FieldEnum read_field(const PropertySet& in) {
  // A text outside the field table becomes eFieldNone.
  return mapFieldStringToEnum(in.propGetString(kOfxImageEffectPropFieldToRender, 0, false));
}

}  // namespace

RenderArguments readRenderArguments(const PropertySet& in) {
  RenderArguments args;
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = read_scale(in);
  args.renderWindow = read_window(in);
  args.fieldToRender = read_field(in);
  args.sequentialRenderStatus = in.propGetInt(kOfxImageEffectPropSequentialRenderStatus, 0, false) != 0;
  args.interactiveRenderStatus = in.propGetInt(kOfxImageEffectPropInteractiveRenderStatus, 0, false) != 0;
  args.renderQualityDraft = in.propGetInt(kOfxImageEffectPropRenderQualityDraft, 0, false) != 0;
  args.isEnabledOpenCLRender = in.propGetInt(kOfxImageEffectPropOpenCLEnabled, 0, false) != 0;
  // The queue is read only when OpenCL is enabled; otherwise the pointer keeps its null default.
  // The CUDA stream below follows the same rule.
  if (args.isEnabledOpenCLRender) args.pOpenCLCmdQ = in.propGetPointer(kOfxImageEffectPropOpenCLCommandQueue, 0, false);
  args.isEnabledCudaRender = in.propGetInt(kOfxImageEffectPropCudaEnabled, 0, false) != 0;
  if (args.isEnabledCudaRender) args.pCudaStream = in.propGetPointer(kOfxImageEffectPropCudaStream, 0, false);
  args.isEnabledOpenGLRender = in.propGetInt(kOfxImageEffectPropOpenGLEnabled, 0, false) != 0;
  // The dimension is asked first because 0 is also a value the host may set; eyeToRenderProvided
  // tells that 0 from a missing property.
  args.eyeToRenderProvided = in.propGetDimension(kOfxImageEffectPropEyeToRender, false) > 0;
  if (args.eyeToRenderProvided) args.eyeToRender = in.propGetInt(kOfxImageEffectPropEyeToRender, 0, false);
  return args;
}

IsIdentityArguments readIsIdentityArguments(const PropertySet& in) {
  IsIdentityArguments args;
  args.time = in.propGetDouble(kOfxPropTime);
  args.renderScale = read_scale(in);
  args.renderWindow = read_window(in);
  args.fieldToRender = read_field(in);
  return args;
}

InstanceChangedArgs readInstanceChangedArgs(const PropertySet& in) {
  InstanceChangedArgs args;
  args.reason = mapChangeReasonStringToEnum(in.propGetString(kOfxPropChangeReason, 0, false));
  // Optional here, while the render and identity readers ask for the time without false.
  args.time = in.propGetDouble(kOfxPropTime, 0, false);
  args.renderScale = read_scale(in);
  return args;
}

}  // namespace OFX
