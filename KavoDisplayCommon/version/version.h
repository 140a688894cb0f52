#pragma once
// The product's version text, "2.0.35" style, from the build's project version.
namespace kd {

inline constexpr const char* version_text = KAVO_DISPLAY_VERSION;

}  // namespace kd
