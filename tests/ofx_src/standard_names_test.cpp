// Every name and number of the OpenFX interface as the plug-in and kavo-ofx-host declare them, pinned to
// the spelling the standard publishes: a host compares property, action and suite names byte for byte and
// refuses any other, so a misspelt one makes the effect fail in every real host while our own test host
// may not notice. The expected column is written out from the standard's text; the suites' function
// orders and the records' layouts are pinned by offset, since a host calls through the slots it knows.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_gpu_render.h"
#include "OFX/api/ofx_host_extensions.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_memory_suite.h"
#include "OFX/api/ofx_message_suite.h"
#include "OFX/api/ofx_multithread_suite.h"
#include "OFX/api/ofx_param.h"
#include "OFX/api/ofx_property_suite.h"

namespace {

// host_own: not in the standard; one host's own addition, which other hosts do not define.
enum origin { standard, host_own };

// One row of the name table. The left string comes from the headers under test and the right one
// is a literal typed here; taking either from the other would make the comparison pass whatever
// the header says.
struct pinned_name {
  // The string the macro expands to, not the macro's own name. The two may differ:
  // kOfxImageFieldNone expands to "OfxFieldNone".
  const char* declared;
  const char* published;
  origin from;
};

// The right column cannot be produced by dropping the leading k.
// kOfxImageEffectPropSupportsMultipleClipDepths has no "Supports" in its string,
// kOfxImagePreMultiplied becomes "OfxImageAlphaPremultiplied", kOfxActionOpenGLContextDetached
// keeps its k while the Attached one loses it, and "Persistant" is spelt that way on purpose. Do
// not tidy such rows. Nothing ties the table to the headers' full list, so a new macro is checked
// only once it has a row here.
const pinned_name names[] = {
    {kOfxActionLoad, "OfxActionLoad", standard},
    {kOfxActionDescribe, "OfxActionDescribe", standard},
    {kOfxActionUnload, "OfxActionUnload", standard},
    {kOfxActionPurgeCaches, "OfxActionPurgeCaches", standard},
    {kOfxActionSyncPrivateData, "OfxActionSyncPrivateData", standard},
    {kOfxActionCreateInstance, "OfxActionCreateInstance", standard},
    {kOfxActionDestroyInstance, "OfxActionDestroyInstance", standard},
    {kOfxActionInstanceChanged, "OfxActionInstanceChanged", standard},
    {kOfxActionBeginInstanceChanged, "OfxActionBeginInstanceChanged", standard},
    {kOfxActionEndInstanceChanged, "OfxActionEndInstanceChanged", standard},
    {kOfxActionBeginInstanceEdit, "OfxActionBeginInstanceEdit", standard},
    {kOfxActionEndInstanceEdit, "OfxActionEndInstanceEdit", standard},
    {kOfxPropAPIVersion, "OfxPropAPIVersion", standard},
    {kOfxPropType, "OfxPropType", standard},
    {kOfxPropName, "OfxPropName", standard},
    {kOfxPropVersion, "OfxPropVersion", standard},
    {kOfxPropVersionLabel, "OfxPropVersionLabel", standard},
    {kOfxPropPluginDescription, "OfxPropPluginDescription", standard},
    {kOfxPropLabel, "OfxPropLabel", standard},
    {kOfxPropShortLabel, "OfxPropShortLabel", standard},
    {kOfxPropLongLabel, "OfxPropLongLabel", standard},
    {kOfxPropChangeReason, "OfxPropChangeReason", standard},
    {kOfxPropEffectInstance, "OfxPropEffectInstance", standard},
    {kOfxPropHostOSHandle, "OfxPropHostOSHandle", standard},
    {kOfxPropTime, "OfxPropTime", standard},
    {kOfxPropInstanceData, "OfxPropInstanceData", standard},
    {kOfxPropIsInteractive, "OfxPropIsInteractive", standard},
    {kOfxChangeUserEdited, "OfxChangeUserEdited", standard},
    {kOfxChangePluginEdited, "OfxChangePluginEdited", standard},
    {kOfxChangeTime, "OfxChangeTime", standard},
    {kOfxTypeImageEffectHost, "OfxTypeImageEffectHost", standard},
    {kOfxTypeImageEffect, "OfxTypeImageEffect", standard},
    {kOfxTypeImageEffectInstance, "OfxTypeImageEffectInstance", standard},
    {kOfxTypeParameter, "OfxTypeParameter", standard},
    {kOfxTypeParameterInstance, "OfxTypeParameterInstance", standard},
    {kOfxTypeClip, "OfxTypeClip", standard},
    {kOfxTypeImage, "OfxTypeImage", standard},
    {kOfxPropertySuite, "OfxPropertySuite", standard},
    {kOfxImageEffectPluginApi, "OfxImageEffectPluginAPI", standard},
    {kOfxImageEffectSuite, "OfxImageEffectSuite", standard},
    {kOfxImageEffectOutputClipName, "Output", standard},
    {kOfxImageEffectSimpleSourceClipName, "Source", standard},
    {kOfxImageEffectActionGetRegionOfDefinition, "OfxImageEffectActionGetRegionOfDefinition", standard},
    {kOfxImageEffectActionGetRegionsOfInterest, "OfxImageEffectActionGetRegionsOfInterest", standard},
    {kOfxImageEffectActionGetTimeDomain, "OfxImageEffectActionGetTimeDomain", standard},
    {kOfxImageEffectActionGetFramesNeeded, "OfxImageEffectActionGetFramesNeeded", standard},
    {kOfxImageEffectActionGetClipPreferences, "OfxImageEffectActionGetClipPreferences", standard},
    {kOfxImageEffectActionIsIdentity, "OfxImageEffectActionIsIdentity", standard},
    {kOfxImageEffectActionRender, "OfxImageEffectActionRender", standard},
    {kOfxImageEffectActionBeginSequenceRender, "OfxImageEffectActionBeginSequenceRender", standard},
    {kOfxImageEffectActionEndSequenceRender, "OfxImageEffectActionEndSequenceRender", standard},
    {kOfxImageEffectActionDescribeInContext, "OfxImageEffectActionDescribeInContext", standard},
    {kOfxImageEffectContextGenerator, "OfxImageEffectContextGenerator", standard},
    {kOfxImageEffectContextFilter, "OfxImageEffectContextFilter", standard},
    {kOfxImageEffectContextTransition, "OfxImageEffectContextTransition", standard},
    {kOfxImageEffectContextPaint, "OfxImageEffectContextPaint", standard},
    {kOfxImageEffectContextGeneral, "OfxImageEffectContextGeneral", standard},
    {kOfxImageEffectContextRetimer, "OfxImageEffectContextRetimer", standard},
    {kOfxImageComponentNone, "OfxImageComponentNone", standard},
    {kOfxImageComponentRGBA, "OfxImageComponentRGBA", standard},
    {kOfxImageComponentRGB, "OfxImageComponentRGB", standard},
    {kOfxImageComponentAlpha, "OfxImageComponentAlpha", standard},
    {kOfxBitDepthNone, "OfxBitDepthNone", standard},
    {kOfxBitDepthByte, "OfxBitDepthByte", standard},
    {kOfxBitDepthShort, "OfxBitDepthShort", standard},
    {kOfxBitDepthHalf, "OfxBitDepthHalf", standard},
    {kOfxBitDepthFloat, "OfxBitDepthFloat", standard},
    {kOfxImageFieldNone, "OfxFieldNone", standard},
    {kOfxImageFieldBoth, "OfxFieldBoth", standard},
    {kOfxImageFieldLower, "OfxFieldLower", standard},
    {kOfxImageFieldUpper, "OfxFieldUpper", standard},
    {kOfxImageFieldSingle, "OfxFieldSingle", standard},
    {kOfxImageFieldDoubled, "OfxFieldDoubled", standard},
    {kOfxImageOpaque, "OfxImageOpaque", standard},
    {kOfxImagePreMultiplied, "OfxImageAlphaPremultiplied", standard},
    {kOfxImageUnPreMultiplied, "OfxImageAlphaUnPremultiplied", standard},
    {kOfxImageEffectRenderUnsafe, "OfxImageEffectRenderUnsafe", standard},
    {kOfxImageEffectRenderInstanceSafe, "OfxImageEffectRenderInstanceSafe", standard},
    {kOfxImageEffectRenderFullySafe, "OfxImageEffectRenderFullySafe", standard},
    {kOfxImageEffectPropSupportedContexts, "OfxImageEffectPropSupportedContexts", standard},
    {kOfxImageEffectPropPluginHandle, "OfxImageEffectPropPluginHandle", standard},
    {kOfxImageEffectHostPropIsBackground, "OfxImageEffectHostPropIsBackground", standard},
    {kOfxImageEffectPluginPropSingleInstance, "OfxImageEffectPluginPropSingleInstance", standard},
    {kOfxImageEffectPluginRenderThreadSafety, "OfxImageEffectPluginRenderThreadSafety", standard},
    {kOfxImageEffectPluginPropHostFrameThreading, "OfxImageEffectPluginPropHostFrameThreading", standard},
    {kOfxImageEffectPropSupportsMultipleClipDepths, "OfxImageEffectPropMultipleClipDepths", standard},
    {kOfxImageEffectPropSupportsMultipleClipPARs, "OfxImageEffectPropSupportsMultipleClipPARs", standard},
    {kOfxImageEffectPropSetableFrameRate, "OfxImageEffectPropSetableFrameRate", standard},
    {kOfxImageEffectPropSetableFielding, "OfxImageEffectPropSetableFielding", standard},
    {kOfxImageEffectPluginPropGrouping, "OfxImageEffectPluginPropGrouping", standard},
    {kOfxImageEffectPropSupportsOverlays, "OfxImageEffectPropSupportsOverlays", standard},
    {kOfxImageEffectPropSupportsMultiResolution, "OfxImageEffectPropSupportsMultiResolution", standard},
    {kOfxImageEffectPropSupportsTiles, "OfxImageEffectPropSupportsTiles", standard},
    {kOfxImageEffectPropTemporalClipAccess, "OfxImageEffectPropTemporalClipAccess", standard},
    {kOfxImageEffectPropSupportedPixelDepths, "OfxImageEffectPropSupportedPixelDepths", standard},
    {kOfxImageEffectPluginPropFieldRenderTwiceAlways, "OfxImageEffectPluginPropFieldRenderTwiceAlways", standard},
    {kOfxImageEffectPropSupportedComponents, "OfxImageEffectPropSupportedComponents", standard},
    {kOfxImageEffectPropContext, "OfxImageEffectPropContext", standard},
    {kOfxImageEffectPropPixelDepth, "OfxImageEffectPropPixelDepth", standard},
    {kOfxImageEffectPropComponents, "OfxImageEffectPropComponents", standard},
    {kOfxImageEffectPropPreMultiplication, "OfxImageEffectPropPreMultiplication", standard},
    {kOfxImageEffectPropFrameRate, "OfxImageEffectPropFrameRate", standard},
    {kOfxImageEffectPropFrameRange, "OfxImageEffectPropFrameRange", standard},
    {kOfxImageEffectPropProjectSize, "OfxImageEffectPropProjectSize", standard},
    {kOfxImageEffectPropProjectOffset, "OfxImageEffectPropProjectOffset", standard},
    {kOfxImageEffectPropProjectExtent, "OfxImageEffectPropProjectExtent", standard},
    {kOfxImageEffectPropProjectPixelAspectRatio, "OfxImageEffectPropPixelAspectRatio", standard},
    {kOfxImageEffectInstancePropEffectDuration, "OfxImageEffectInstancePropEffectDuration", standard},
    {kOfxImageEffectPropRenderScale, "OfxImageEffectPropRenderScale", standard},
    {kOfxImageEffectPropRenderWindow, "OfxImageEffectPropRenderWindow", standard},
    {kOfxImageEffectPropFieldToRender, "OfxImageEffectPropFieldToRender", standard},
    {kOfxImageEffectPropRegionOfDefinition, "OfxImageEffectPropRegionOfDefinition", standard},
    {kOfxImageEffectPropSequentialRenderStatus, "OfxImageEffectPropSequentialRenderStatus", standard},
    {kOfxImageEffectPropInteractiveRenderStatus, "OfxImageEffectPropInteractiveRenderStatus", standard},
    {kOfxImageEffectPropRenderQualityDraft, "OfxImageEffectPropRenderQualityDraft", standard},
    {kOfxImageClipPropConnected, "OfxImageClipPropConnected", standard},
    {kOfxImageClipPropIsMask, "OfxImageClipPropIsMask", standard},
    {kOfxImageClipPropOptional, "OfxImageClipPropOptional", standard},
    {kOfxImageClipPropFieldOrder, "OfxImageClipPropFieldOrder", standard},
    {kOfxImageClipPropFieldExtraction, "OfxImageClipPropFieldExtraction", standard},
    {kOfxImageClipPropUnmappedPixelDepth, "OfxImageClipPropUnmappedPixelDepth", standard},
    {kOfxImageClipPropUnmappedComponents, "OfxImageClipPropUnmappedComponents", standard},
    {kOfxImageClipPropContinuousSamples, "OfxImageClipPropContinuousSamples", standard},
    {kOfxImagePropPixelAspectRatio, "OfxImagePropPixelAspectRatio", standard},
    {kOfxImagePropData, "OfxImagePropData", standard},
    {kOfxImagePropBounds, "OfxImagePropBounds", standard},
    {kOfxImagePropRegionOfDefinition, "OfxImagePropRegionOfDefinition", standard},
    {kOfxImagePropRowBytes, "OfxImagePropRowBytes", standard},
    {kOfxImagePropField, "OfxImagePropField", standard},
    {kOfxImagePropUniqueIdentifier, "OfxImagePropUniqueIdentifier", standard},
    {kOfxParameterSuite, "OfxParameterSuite", standard},
    {kOfxParamTypeInteger, "OfxParamTypeInteger", standard},
    {kOfxParamTypeDouble, "OfxParamTypeDouble", standard},
    {kOfxParamTypeBoolean, "OfxParamTypeBoolean", standard},
    {kOfxParamTypeChoice, "OfxParamTypeChoice", standard},
    {kOfxParamTypeString, "OfxParamTypeString", standard},
    {kOfxParamTypeGroup, "OfxParamTypeGroup", standard},
    {kOfxParamTypePage, "OfxParamTypePage", standard},
    {kOfxParamTypePushButton, "OfxParamTypePushButton", standard},
    {kOfxParamPropType, "OfxParamPropType", standard},
    {kOfxParamPropScriptName, "OfxParamPropScriptName", standard},
    {kOfxParamPropHint, "OfxParamPropHint", standard},
    {kOfxParamPropDefault, "OfxParamPropDefault", standard},
    {kOfxParamPropAnimates, "OfxParamPropAnimates", standard},
    {kOfxParamPropIsAnimating, "OfxParamPropIsAnimating", standard},
    {kOfxParamPropPersistant, "OfxParamPropPersistant", standard},
    {kOfxParamPropEvaluateOnChange, "OfxParamPropEvaluateOnChange", standard},
    {kOfxParamPropPluginMayWrite, "OfxParamPropPluginMayWrite", standard},
    {kOfxParamPropCanUndo, "OfxParamPropCanUndo", standard},
    {kOfxParamPropSecret, "OfxParamPropSecret", standard},
    {kOfxParamPropEnabled, "OfxParamPropEnabled", standard},
    {kOfxParamPropParent, "OfxParamPropParent", standard},
    {kOfxParamPropPageChild, "OfxParamPropPageChild", standard},
    {kOfxParamPropChoiceOption, "OfxParamPropChoiceOption", standard},
    {kOfxParamPropGroupOpen, "OfxParamPropGroupOpen", standard},
    {kOfxParamHostPropSupportsCustomAnimation, "OfxParamHostPropSupportsCustomAnimation", standard},
    {kOfxParamHostPropSupportsStringAnimation, "OfxParamHostPropSupportsStringAnimation", standard},
    {kOfxParamHostPropSupportsBooleanAnimation, "OfxParamHostPropSupportsBooleanAnimation", standard},
    {kOfxParamHostPropSupportsChoiceAnimation, "OfxParamHostPropSupportsChoiceAnimation", standard},
    {kOfxParamHostPropSupportsCustomInteract, "OfxParamHostPropSupportsCustomInteract", standard},
    {kOfxParamHostPropMaxParameters, "OfxParamHostPropMaxParameters", standard},
    {kOfxParamHostPropMaxPages, "OfxParamHostPropMaxPages", standard},
    {kOfxParamHostPropPageRowColumnCount, "OfxParamHostPropPageRowColumnCount", standard},
    {kOfxMessageSuite, "OfxMessageSuite", standard},
    {kOfxMessageFatal, "OfxMessageFatal", standard},
    {kOfxMessageError, "OfxMessageError", standard},
    {kOfxMessageWarning, "OfxMessageWarning", standard},
    {kOfxMessageMessage, "OfxMessageMessage", standard},
    {kOfxMessageLog, "OfxMessageLog", standard},
    {kOfxMessageQuestion, "OfxMessageQuestion", standard},
    {kOfxMemorySuite, "OfxMemorySuite", standard},
    {kOfxMultiThreadSuite, "OfxMultiThreadSuite", standard},
    {kOfxImageEffectPropOpenGLRenderSupported, "OfxImageEffectPropOpenGLRenderSupported", standard},
    {kOfxImageEffectPropOpenGLEnabled, "OfxImageEffectPropOpenGLEnabled", standard},
    {kOfxImageEffectPropOpenGLTextureIndex, "OfxImageEffectPropOpenGLTextureIndex", standard},
    {kOfxImageEffectPropOpenGLTextureTarget, "OfxImageEffectPropOpenGLTextureTarget", standard},
    {kOfxImageEffectPropOpenCLRenderSupported, "OfxImageEffectPropOpenCLRenderSupported", standard},
    {kOfxImageEffectPropOpenCLSupported, "OfxImageEffectPropOpenCLSupported", standard},
    {kOfxImageEffectPropOpenCLEnabled, "OfxImageEffectPropOpenCLEnabled", standard},
    {kOfxImageEffectPropOpenCLCommandQueue, "OfxImageEffectPropOpenCLCommandQueue", standard},
    {kOfxImageEffectPropCudaRenderSupported, "OfxImageEffectPropCudaRenderSupported", standard},
    {kOfxImageEffectPropCudaEnabled, "OfxImageEffectPropCudaEnabled", standard},
    {kOfxImageEffectPropCudaStreamSupported, "OfxImageEffectPropCudaStreamSupported", standard},
    {kOfxImageEffectPropCudaStream, "OfxImageEffectPropCudaStream", standard},
    {kOfxOpenGLRenderSuite, "OfxImageEffectOpenGLRenderSuite", standard},
    {kOfxOpenGLPropPixelDepth, "OfxOpenGLPropPixelDepth", standard},
    {kOfxActionOpenGLContextAttached, "OfxActionOpenGLContextAttached", standard},
    {kOfxActionOpenGLContextDetached, "kOfxActionOpenGLContextDetached", standard},
    {kOfxImageEffectPropEyeToRender, "OfxImageEffectPropEyeToRender", host_own},
    {kOfxImageClipPropThumbnail, "kOfxImageClipPropThumbnail", host_own},
};

// Rows of both origins are compared equally strictly. A failure means that the header's string and
// the literal disagree, and the literal should change only if the published name was copied
// wrongly into the table.
TEST(ofx_names, are_spelt_as_the_standard_publishes_them) {
  // The checks do not stop the loop, so one run lists every name that differs.
  for (const pinned_name& row : names) {
    // Without the trace a failure would show row.declared and row.published but not which entry of
    // the long table is meant at a glance.
    SCOPED_TRACE(row.published);
    // This compares characters, case included. Plain equality on two const char pointers would
    // compare addresses, and whether equal literals share one address is up to the compiler.
    EXPECT_STREQ(row.declared, row.published);
  }
}

// Brace initialisation of two ints refuses, at compile time, a constant that does not fit an int.
struct pinned_number {
  int declared;
  int published;
};

// Plug-in and host are built apart and exchange these values as bare integers, so a renumbered
// constant still compiles on both sides and changes meaning on the way. The compiler cannot
// notice; this table can.
TEST(ofx_numbers, are_the_standard_values) {
  // The general statuses run from 0 to 14 without a gap, and those of image effects and GPU
  // rendering start at 1000. Neighbours matter most: were kOfxStatReplyNo and kOfxStatReplyDefault
  // exchanged, a plug-in leaving an action to the host's default (14) would be read as answering
  // no (13).
  const pinned_number numbers[] = {
      {kOfxStatOK, 0},
      {kOfxStatFailed, 1},
      {kOfxStatErrFatal, 2},
      {kOfxStatErrUnknown, 3},
      {kOfxStatErrMissingHostFeature, 4},
      {kOfxStatErrUnsupported, 5},
      {kOfxStatErrExists, 6},
      {kOfxStatErrFormat, 7},
      {kOfxStatErrMemory, 8},
      {kOfxStatErrBadHandle, 9},
      {kOfxStatErrBadIndex, 10},
      {kOfxStatErrValue, 11},
      {kOfxStatReplyYes, 12},
      {kOfxStatReplyNo, 13},
      {kOfxStatReplyDefault, 14},
      {kOfxImageEffectPluginApiVersion, 1},
      {kOfxStatErrImageFormat, 1000},
      {kOfxStatGPUOutOfMemory, 1001},
      {kOfxStatGPURenderFailed, 1002},
  };
  // There is no trace here: a failure prints both values, and the published one leads back to its
  // row. The value 1 stands in two rows, the failed status and the API version.
  for (const pinned_number& row : numbers) EXPECT_EQ(row.declared, row.published);
}

// One function of a suite: its offset as the compiler lays out our struct, and the place it must
// have. The offset is computed and the slot is typed by hand, so the two are independent.
struct pinned_slot {
  // Used in the failure message alone; the comparison does not depend on it.
  const char* function;
  // In bytes from the start of the suite, whereas the slot counts functions.
  size_t offset;
  size_t slot;  // its place in the standard's order, from 0
};

// Takes a suite as a plain table of pointers and checks it from two sides: the offsets put every
// listed function in its slot, and the size shows that the list is complete. For a suite of three
// functions with 8-byte pointers that means offsets 0, 8 and 16 and a size of 24. Working in units
// of a pointer keeps the check independent of the pointer's width.
void expect_slots(const char* suite, size_t size, std::initializer_list<pinned_slot> slots) {
  // Names the suite for the size check too, which has no function name to show.
  SCOPED_TRACE(suite);
  // Slot 5 has to begin at 5 * 8 = 40 bytes where pointers take 8. A function inserted earlier in
  // the struct moves all later ones, so every row after it fails, and the first failing row shows
  // where the order broke.
  for (const pinned_slot& row : slots) EXPECT_EQ(row.offset, row.slot * sizeof(void*)) << row.function;
  // A function appended at the end shifts no offset, so the size is what reveals it. The same line
  // fails when a row is left out of the list above, which keeps the lists whole.
  EXPECT_EQ(size, slots.size() * sizeof(void*));
}

// The name in the message and the member in offsetof come from the same token, so they cannot
// drift apart, and a member the suite does not have fails to compile. Only the slot is free to be
// wrong, and that is what the test checks.
#define SLOT(suite, function, slot) \
  pinned_slot { #function, offsetof(suite, function), slot }

// A host fills these tables and the plug-in calls through them, each with its own compiled idea of
// the order. With one function out of place the call reaches another function with arguments meant
// for the first. The test covers names, places and total size; it does not compare the functions'
// signatures.
TEST(ofx_suites, hold_their_functions_in_the_standard_order) {
  // The order repeats itself: pointer, string, double, int, first for one value and then for N
  // values, first as setters and then as getters. A getter therefore sits 8 slots after its
  // setter: propSetDouble is 2 and propGetDouble is 10. The last two slots, 16 and 17, stand
  // outside the pattern.
  expect_slots("OfxPropertySuiteV1", sizeof(OfxPropertySuiteV1),
               {SLOT(OfxPropertySuiteV1, propSetPointer, 0), SLOT(OfxPropertySuiteV1, propSetString, 1),
                SLOT(OfxPropertySuiteV1, propSetDouble, 2), SLOT(OfxPropertySuiteV1, propSetInt, 3),
                SLOT(OfxPropertySuiteV1, propSetPointerN, 4), SLOT(OfxPropertySuiteV1, propSetStringN, 5),
                SLOT(OfxPropertySuiteV1, propSetDoubleN, 6), SLOT(OfxPropertySuiteV1, propSetIntN, 7),
                SLOT(OfxPropertySuiteV1, propGetPointer, 8), SLOT(OfxPropertySuiteV1, propGetString, 9),
                SLOT(OfxPropertySuiteV1, propGetDouble, 10), SLOT(OfxPropertySuiteV1, propGetInt, 11),
                SLOT(OfxPropertySuiteV1, propGetPointerN, 12), SLOT(OfxPropertySuiteV1, propGetStringN, 13),
                SLOT(OfxPropertySuiteV1, propGetDoubleN, 14), SLOT(OfxPropertySuiteV1, propGetIntN, 15),
                SLOT(OfxPropertySuiteV1, propReset, 16), SLOT(OfxPropertySuiteV1, propGetDimension, 17)});
  // The order does not follow the grouping by name throughout: clipGetRegionOfDefinition comes
  // after clipReleaseImage and not beside the other clip getters, and abort stands between the
  // clip functions and the four for image memory. Sorting the struct for neatness would break it.
  expect_slots("OfxImageEffectSuiteV1", sizeof(OfxImageEffectSuiteV1),
               {SLOT(OfxImageEffectSuiteV1, getPropertySet, 0), SLOT(OfxImageEffectSuiteV1, getParamSet, 1),
                SLOT(OfxImageEffectSuiteV1, clipDefine, 2), SLOT(OfxImageEffectSuiteV1, clipGetHandle, 3),
                SLOT(OfxImageEffectSuiteV1, clipGetPropertySet, 4), SLOT(OfxImageEffectSuiteV1, clipGetImage, 5),
                SLOT(OfxImageEffectSuiteV1, clipReleaseImage, 6),
                SLOT(OfxImageEffectSuiteV1, clipGetRegionOfDefinition, 7), SLOT(OfxImageEffectSuiteV1, abort, 8),
                SLOT(OfxImageEffectSuiteV1, imageMemoryAlloc, 9), SLOT(OfxImageEffectSuiteV1, imageMemoryFree, 10),
                SLOT(OfxImageEffectSuiteV1, imageMemoryLock, 11),
                SLOT(OfxImageEffectSuiteV1, imageMemoryUnlock, 12)});
  // paramSetGetPropertySet (2) and paramGetPropertySet (3) are easily mistaken for each other: the
  // first belongs to a whole parameter set, the second to a single parameter. The suite has 18
  // functions, as many as the property suite, so the size says nothing about which suite it is;
  // the slots do.
  expect_slots("OfxParameterSuiteV1", sizeof(OfxParameterSuiteV1),
               {SLOT(OfxParameterSuiteV1, paramDefine, 0), SLOT(OfxParameterSuiteV1, paramGetHandle, 1),
                SLOT(OfxParameterSuiteV1, paramSetGetPropertySet, 2),
                SLOT(OfxParameterSuiteV1, paramGetPropertySet, 3), SLOT(OfxParameterSuiteV1, paramGetValue, 4),
                SLOT(OfxParameterSuiteV1, paramGetValueAtTime, 5), SLOT(OfxParameterSuiteV1, paramGetDerivative, 6),
                SLOT(OfxParameterSuiteV1, paramGetIntegral, 7), SLOT(OfxParameterSuiteV1, paramSetValue, 8),
                SLOT(OfxParameterSuiteV1, paramSetValueAtTime, 9), SLOT(OfxParameterSuiteV1, paramGetNumKeys, 10),
                SLOT(OfxParameterSuiteV1, paramGetKeyTime, 11), SLOT(OfxParameterSuiteV1, paramGetKeyIndex, 12),
                SLOT(OfxParameterSuiteV1, paramDeleteKey, 13), SLOT(OfxParameterSuiteV1, paramDeleteAllKeys, 14),
                SLOT(OfxParameterSuiteV1, paramCopy, 15), SLOT(OfxParameterSuiteV1, paramEditBegin, 16),
                SLOT(OfxParameterSuiteV1, paramEditEnd, 17)});
  // The members' spelling, such as the capital L in mutexUnLock, matters to our sources alone.
  // What a host shares with the plug-in is the place in the table, here 4 to 8 for the mutex
  // functions.
  expect_slots("OfxMultiThreadSuiteV1", sizeof(OfxMultiThreadSuiteV1),
               {SLOT(OfxMultiThreadSuiteV1, multiThread, 0), SLOT(OfxMultiThreadSuiteV1, multiThreadNumCPUs, 1),
                SLOT(OfxMultiThreadSuiteV1, multiThreadIndex, 2),
                SLOT(OfxMultiThreadSuiteV1, multiThreadIsSpawnedThread, 3),
                SLOT(OfxMultiThreadSuiteV1, mutexCreate, 4), SLOT(OfxMultiThreadSuiteV1, mutexDestroy, 5),
                SLOT(OfxMultiThreadSuiteV1, mutexLock, 6), SLOT(OfxMultiThreadSuiteV1, mutexUnLock, 7),
                SLOT(OfxMultiThreadSuiteV1, mutexTryLock, 8)});
  // With a single function the size is the telling check: exactly one pointer, so version 1 has
  // not picked up the persistent message functions that belong to version 2.
  expect_slots("OfxMessageSuiteV1", sizeof(OfxMessageSuiteV1), {SLOT(OfxMessageSuiteV1, message, 0)});
  // Version 2 keeps message in slot 0, as version 1 has it, and adds its own two functions behind
  // it. Putting a new function in front would break that common beginning.
  expect_slots("OfxMessageSuiteV2", sizeof(OfxMessageSuiteV2),
               {SLOT(OfxMessageSuiteV2, message, 0), SLOT(OfxMessageSuiteV2, setPersistentMessage, 1),
                SLOT(OfxMessageSuiteV2, clearPersistentMessage, 2)});
  // The smallest pair, and an exchange would be among the worst: each request for memory would go
  // to the function that frees it.
  expect_slots("OfxMemorySuiteV1", sizeof(OfxMemorySuiteV1),
               {SLOT(OfxMemorySuiteV1, memoryAlloc, 0), SLOT(OfxMemorySuiteV1, memoryFree, 1)});
  // The load and free functions for textures come first as a pair and flushResources follows.
  // Three pointers are also the size of the second message suite, so again the slots tell more
  // than the size.
  expect_slots("OfxImageEffectOpenGLRenderSuiteV1", sizeof(OfxImageEffectOpenGLRenderSuiteV1),
               {SLOT(OfxImageEffectOpenGLRenderSuiteV1, clipLoadTexture, 0),
                SLOT(OfxImageEffectOpenGLRenderSuiteV1, clipFreeTexture, 1),
                SLOT(OfxImageEffectOpenGLRenderSuiteV1, flushResources, 2)});
}

// These records cross the border between separately built binaries as raw memory, so each side
// reads a field at the offset it was compiled with. The tests for OfxHost count in pointers; those
// for OfxPlugin are written in bytes and hold for 8-byte pointers and 4-byte ints.
TEST(ofx_records, have_the_standard_layout) {
  EXPECT_EQ(offsetof(OfxHost, host), 0u);
  // The plug-in reaches every suite through this one pointer, so a field slipped in before it
  // would make the first fetch jump to a wrong address.
  EXPECT_EQ(offsetof(OfxHost, fetchSuite), sizeof(void*));
  // Exactly two pointers: nothing of our own may be added to the record, since a real host does
  // not provide the room for it.
  EXPECT_EQ(sizeof(OfxHost), 2 * sizeof(void*));
  // const char*, int, const char*, unsigned, unsigned, then the two functions
  EXPECT_EQ(offsetof(OfxPlugin, pluginApi), 0u);
  // The int takes bytes 8 to 11, and 12 to 15 are padding, because the pointer after it must start
  // at a multiple of 8.
  EXPECT_EQ(offsetof(OfxPlugin, apiVersion), 8u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginIdentifier), 16u);
  // The two version numbers share the 8 bytes from 24 to 31 without padding, so setHost can follow
  // at once at 32. Making either of them wider would push both functions back.
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMajor), 24u);
  EXPECT_EQ(offsetof(OfxPlugin, pluginVersionMinor), 28u);
  EXPECT_EQ(offsetof(OfxPlugin, setHost), 32u);
  EXPECT_EQ(offsetof(OfxPlugin, mainEntry), 40u);
  // Six units of 8 bytes: three for the pointers and the padded int, one for both version numbers,
  // two for the functions. The size fails if a field is added after mainEntry, which no offset
  // above would show.
  EXPECT_EQ(sizeof(OfxPlugin), 48u);
  // Only the width is compared here, and likewise for OfxTime: a status has the room of an int and
  // a time that of a double.
  EXPECT_EQ(sizeof(OfxStatus), sizeof(int));
  EXPECT_EQ(sizeof(OfxTime), sizeof(double));
  // All four fields have one type, so a struct ordered x1, x2, y1, y2 would compile and merely
  // yield wrong rectangles. The corners are stored as pairs: the lower one at 0 and 4, the upper
  // one at 8 and 12.
  EXPECT_EQ(offsetof(OfxRectI, x1), 0u);
  EXPECT_EQ(offsetof(OfxRectI, y1), 4u);
  EXPECT_EQ(offsetof(OfxRectI, x2), 8u);
  EXPECT_EQ(offsetof(OfxRectI, y2), 12u);
  // The same order with doubles, so each offset is twice that of the integer rectangle.
  EXPECT_EQ(offsetof(OfxRectD, x1), 0u);
  EXPECT_EQ(offsetof(OfxRectD, y1), 8u);
  EXPECT_EQ(offsetof(OfxRectD, x2), 16u);
  EXPECT_EQ(offsetof(OfxRectD, y2), 24u);
  // For the ranges and points below it is enough to pin the second field: an offset of one
  // element, 8 bytes for doubles and 4 for ints, leaves room for just one such value in front of
  // it.
  EXPECT_EQ(offsetof(OfxRangeD, max), 8u);
  EXPECT_EQ(offsetof(OfxRangeI, max), 4u);
  // If x and y were exchanged, y would land at 0 and this line would fail, though the struct would
  // keep its size.
  EXPECT_EQ(offsetof(OfxPointD, y), 8u);
  EXPECT_EQ(offsetof(OfxPointI, y), 4u);
}

}  // namespace
