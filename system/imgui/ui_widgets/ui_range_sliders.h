#pragma once
// Further slider families: a range slider (two grabs on one track), a split-range slider whose track
// shows below / inside / above as coloured, labelled segments, and a gradient slider over an image or
// a two-colour gradient, optionally logarithmic, optionally dimming one side of its value. They share
// the plain sliders' row, grab and value bubble, and do their own dragging. True on a frame in which a
// value changed; a null format is the type's default.
#include <imgui.h>

namespace ui {

enum class RangeTrackMode { Plain = 0, Texture = 1, Colors = 2 };
enum class GradientTrackMode { Texture = 0, Colors = 1 };

struct SplitSegment {
  ImU32 color = 0;
  const char* label = nullptr;
};

// 0 none, 1 dims left of the value, other values right of it; read and reset by the next gradient slider.
extern int g_next_gradient_dim_mode;
void SetNextGradientSliderDim(int mode);

// The track's image is a GL texture name cast to ImTextureID.
template <typename T>
bool RangeSliderT(const char* label, T* low, T* high, T min, T max, RangeTrackMode mode, ImTextureID texture, ImU32 left,
                  ImU32 right, const char* format);
template <typename T>
bool GradientSliderT(const char* label, T* value, T min, T max, GradientTrackMode mode, ImTextureID texture, ImU32 left,
                     ImU32 right, const char* format, ImGuiSliderFlags flags);

bool RangeSliderFloat(const char* label, float* low, float* high, float min, float max, const char* format = nullptr,
                      ImGuiSliderFlags flags = 0);
bool RangeSliderFloat(const char* label, float* low, float* high, float min, float max, ImTextureID texture,
                      const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool RangeSliderFloat(const char* label, float* low, float* high, float min, float max, ImU32 left, ImU32 right,
                      const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool RangeSliderInt(const char* label, int* low, int* high, int min, int max, const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool RangeSliderInt(const char* label, int* low, int* high, int min, int max, ImTextureID texture, const char* format = nullptr,
                    ImGuiSliderFlags flags = 0);
bool RangeSliderInt(const char* label, int* low, int* high, int min, int max, ImU32 left, ImU32 right,
                    const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool SplitRangeSlider(const char* label, float* low, float* high, float min, float max, const SplitSegment& below,
                      const SplitSegment& inside, const SplitSegment& above, const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool GradientSliderFloat(const char* label, float* value, float min, float max, ImTextureID texture, const char* format = nullptr,
                         ImGuiSliderFlags flags = 0);
bool GradientSliderFloat(const char* label, float* value, float min, float max, ImU32 left, ImU32 right,
                         const char* format = nullptr, ImGuiSliderFlags flags = 0);
bool GradientSliderInt(const char* label, int* value, int min, int max, ImTextureID texture, const char* format = nullptr,
                       ImGuiSliderFlags flags = 0);
bool GradientSliderInt(const char* label, int* value, int min, int max, ImU32 left, ImU32 right, const char* format = nullptr,
                       ImGuiSliderFlags flags = 0);

}  // namespace ui
