/*
 * Translates between enums and OpenFX strings through one constant table per enum. The public map
 * functions differ only in the table they search and in the fallback they give for an entry that
 * is not there. Two size helpers at the end turn a depth and a component set into the factors of a
 * pixel's byte size.
 */
#include "OFX/support/ofx_enums.h"

#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"
#include "OFX/api/ofx_message_suite.h"

namespace OFX {
namespace {

// One row of a table. The text points at a string literal, so pointers returned from the tables
// stay valid for the life of the binary.
template <class Enum>
struct name_of {
  Enum value;
  const char* text;
};

// eContextNone has no row: it turns into the empty fallback text, and unknown texts turn into it.
constexpr name_of<ContextEnum> contexts[] = {
    {eContextGenerator, kOfxImageEffectContextGenerator},   {eContextFilter, kOfxImageEffectContextFilter},
    {eContextTransition, kOfxImageEffectContextTransition}, {eContextPaint, kOfxImageEffectContextPaint},
    {eContextGeneral, kOfxImageEffectContextGeneral},       {eContextRetimer, kOfxImageEffectContextRetimer},
};
// eBitDepthCustom has no row, so it does not survive a round trip: it is written as
// kOfxBitDepthNone, which reads back as eBitDepthNone.
constexpr name_of<BitDepthEnum> depths[] = {
    {eBitDepthNone, kOfxBitDepthNone}, {eBitDepthUByte, kOfxBitDepthByte},  {eBitDepthUShort, kOfxBitDepthShort},
    {eBitDepthHalf, kOfxBitDepthHalf}, {eBitDepthFloat, kOfxBitDepthFloat},
};
constexpr name_of<PixelComponentEnum> components_names[] = {
    {ePixelComponentNone, kOfxImageComponentNone},
    {ePixelComponentRGBA, kOfxImageComponentRGBA},
    {ePixelComponentRGB, kOfxImageComponentRGB},
    {ePixelComponentAlpha, kOfxImageComponentAlpha},
};
constexpr name_of<FieldEnum> fields[] = {
    {eFieldNone, kOfxImageFieldNone},   {eFieldBoth, kOfxImageFieldBoth},     {eFieldLower, kOfxImageFieldLower},
    {eFieldUpper, kOfxImageFieldUpper}, {eFieldSingle, kOfxImageFieldSingle}, {eFieldDoubled, kOfxImageFieldDoubled},
};
constexpr name_of<RenderSafetyEnum> safeties[] = {
    {eRenderUnsafe, kOfxImageEffectRenderUnsafe},
    {eRenderInstanceSafe, kOfxImageEffectRenderInstanceSafe},
    {eRenderFullySafe, kOfxImageEffectRenderFullySafe},
};
constexpr name_of<InstanceChangeReason> reasons[] = {
    {eChangeUserEdit, kOfxChangeUserEdited},
    {eChangePluginEdit, kOfxChangePluginEdited},
    {eChangeTime, kOfxChangeTime},
};
constexpr name_of<Message::MessageTypeEnum> message_types[] = {
    {Message::eMessageFatal, kOfxMessageFatal},     {Message::eMessageError, kOfxMessageError},
    {Message::eMessageWarning, kOfxMessageWarning}, {Message::eMessageMessage, kOfxMessageMessage},
    {Message::eMessageLog, kOfxMessageLog},         {Message::eMessageQuestion, kOfxMessageQuestion},
};

// Searches from the front and returns the first match. N is deduced from the array, so a new row
// needs no count changed elsewhere.
template <class Enum, size_t N>
const char* text_of(const name_of<Enum> (&table)[N], Enum value, const char* fallback) {
  for (const auto& entry : table)
    if (entry.value == value) return entry.text;
  return fallback;
}

// The reverse search. The std::string on the left makes this a comparison of characters, not of
// pointers; it is exact, including case.
template <class Enum, size_t N>
Enum value_of(const name_of<Enum> (&table)[N], const std::string& text, Enum fallback) {
  for (const auto& entry : table)
    if (text == entry.text) return entry.value;
  return fallback;
}

}  // namespace

const char* mapContextEnumToString(ContextEnum context) { return text_of(contexts, context, ""); }
ContextEnum mapContextStringToEnum(const std::string& text) { return value_of(contexts, text, eContextNone); }
const char* mapBitDepthEnumToString(BitDepthEnum depth) { return text_of(depths, depth, kOfxBitDepthNone); }
// The fallback is Custom, not None, so a depth the table does not know stays distinct from a clip
// that reports no depth.
BitDepthEnum mapBitDepthStringToEnum(const std::string& text) { return value_of(depths, text, eBitDepthCustom); }
const char* mapPixelComponentEnumToString(PixelComponentEnum c) {
  return text_of(components_names, c, kOfxImageComponentNone);
}
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& text) {
  return value_of(components_names, text, ePixelComponentCustom);
}
FieldEnum mapFieldStringToEnum(const std::string& text) { return value_of(fields, text, eFieldNone); }
const char* mapRenderSafetyEnumToString(RenderSafetyEnum safety) {
  // A value without a row is declared unsafe, the choice that promises the host least.
  return text_of(safeties, safety, kOfxImageEffectRenderUnsafe);
}
InstanceChangeReason mapChangeReasonStringToEnum(const std::string& text) {
  // An unknown reason is taken as the least consequential one: never as a user's edit.
  return value_of(reasons, text, eChangePluginEdit);
}
const char* mapMessageTypeEnumToString(Message::MessageTypeEnum type) {
  return text_of(message_types, type, kOfxMessageMessage);
}

// Multiplied by pixelComponentCount this gives the bytes of a pixel: RGBA float is 4 * 4 = 16, RGB
// half is 2 * 3 = 6. None and custom make the product 0.
int bitDepthBytes(BitDepthEnum depth) {
  switch (depth) {
    case eBitDepthUByte: return 1;
    case eBitDepthUShort: return 2;
    case eBitDepthHalf: return 2;
    case eBitDepthFloat: return 4;
    default: return 0;
  }
}

int pixelComponentCount(PixelComponentEnum components) {
  switch (components) {
    case ePixelComponentRGBA: return 4;
    case ePixelComponentRGB: return 3;
    case ePixelComponentAlpha: return 1;
    default: return 0;
  }
}

}  // namespace OFX
