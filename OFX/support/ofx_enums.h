#pragma once
// The OpenFX vocabulary as enums, with the standard's strings on each side. Strings the standard does
// not define map to the None or Custom value.
#include <string>

namespace OFX {

enum ContextEnum {
  eContextNone,
  eContextGenerator,
  eContextFilter,
  eContextTransition,
  eContextPaint,
  eContextGeneral,
  eContextRetimer,
};

enum BitDepthEnum { eBitDepthNone, eBitDepthUByte, eBitDepthUShort, eBitDepthHalf, eBitDepthFloat, eBitDepthCustom };

enum PixelComponentEnum {
  ePixelComponentNone,
  ePixelComponentRGBA,
  ePixelComponentRGB,
  ePixelComponentAlpha,
  ePixelComponentCustom,
};

enum FieldEnum { eFieldNone, eFieldBoth, eFieldLower, eFieldUpper, eFieldSingle, eFieldDoubled };

enum RenderSafetyEnum { eRenderUnsafe, eRenderInstanceSafe, eRenderFullySafe };

// Why an instance's parameter changed; the values are those of kOfxPropChangeReason's three texts.
enum InstanceChangeReason { eChangeUserEdit = 0, eChangePluginEdit = 1, eChangeTime = 2 };

namespace Message {
enum MessageTypeEnum { eMessageFatal, eMessageError, eMessageWarning, eMessageMessage, eMessageLog, eMessageQuestion };
}

const char* mapContextEnumToString(ContextEnum context);
ContextEnum mapContextStringToEnum(const std::string& text);
const char* mapBitDepthEnumToString(BitDepthEnum depth);
BitDepthEnum mapBitDepthStringToEnum(const std::string& text);
const char* mapPixelComponentEnumToString(PixelComponentEnum components);
PixelComponentEnum mapPixelComponentStringToEnum(const std::string& text);
FieldEnum mapFieldStringToEnum(const std::string& text);
const char* mapRenderSafetyEnumToString(RenderSafetyEnum safety);
InstanceChangeReason mapChangeReasonStringToEnum(const std::string& text);
const char* mapMessageTypeEnumToString(Message::MessageTypeEnum type);

// Bytes of one component (0 for none and custom) and components of one pixel.
int bitDepthBytes(BitDepthEnum depth);
int pixelComponentCount(PixelComponentEnum components);

}  // namespace OFX
