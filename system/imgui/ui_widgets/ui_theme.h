#pragma once
// The widget set's one constant look: every `ui::` widget reads its colours and sizes from here, so a
// panel drawn with them matches every other. Nothing writes it; sizes are unscaled points.
#include <imgui.h>

namespace ui {

struct Theme {
  ImVec4 Accent{0.38f, 0.69f, 0.94f, 1.00f};
  ImVec4 AccentDark{0.26f, 0.50f, 0.72f, 1.00f};
  ImVec4 AccentGlow{0.38f, 0.69f, 0.94f, 0.35f};
  ImVec4 FrameTop{0.24f, 0.24f, 0.26f, 1.00f};
  ImVec4 FrameBottom{0.17f, 0.17f, 0.19f, 1.00f};
  ImVec4 FrameTopHovered{0.28f, 0.28f, 0.30f, 1.00f};
  ImVec4 FrameTopActive{0.14f, 0.14f, 0.16f, 1.00f};
  ImVec4 HeaderTop{0.22f, 0.22f, 0.24f, 1.00f};
  ImVec4 HeaderBottom{0.15f, 0.15f, 0.17f, 1.00f};
  ImVec4 HeaderTopHovered{0.26f, 0.26f, 0.28f, 1.00f};
  ImVec4 Border{0.38f, 0.38f, 0.42f, 0.55f};
  ImVec4 BorderHighlight{0.55f, 0.55f, 0.60f, 0.25f};
  ImVec4 Shadow{0.00f, 0.00f, 0.00f, 0.28f};
  float ShadowOffset = 2.0f;
  float ShadowSpread = 2.0f;
  float Rounding = 4.0f;
  ImVec4 Text{0.90f, 0.90f, 0.92f, 1.00f};
  ImVec4 TextMuted{0.55f, 0.55f, 0.58f, 1.00f};
  float CheckThickness = 2.0f;
  float SliderTrackHeight = 5.0f;
  float SliderGrabRadius = 6.5f;
  ImVec4 SliderTrack{0.10f, 0.10f, 0.12f, 1.00f};
  ImVec4 Separator{0.35f, 0.35f, 0.38f, 0.40f};
  float AnimSpeed = 10.0f;

  static const Theme& Get();
};

}  // namespace ui
