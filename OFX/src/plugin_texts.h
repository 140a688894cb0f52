#pragma once
// The texts and names hosts store and show: parameter names, script names, option order and defaults
// must stay as they are, because hosts save a project's values by name and option index.
#include <string>

// The maker's web domain comes from the build (KAVO_MAKER_DOMAIN).
std::string product_label();        // "KavoDisplay Connect 2.0.35 (<domain>)"
std::string product_description();  // "KavoDisplay Connect OFX plugin by <domain>"

inline constexpr const char* kPluginIdentifier = "com.quorvel.kavodisplayconnect";
inline constexpr unsigned kPluginVersionMajor = 2;
inline constexpr unsigned kPluginVersionMinor = 0;
inline constexpr const char* kPluginGrouping = "Monitoring";

inline constexpr const char* kParamOpenApp = "DisplayOpenApp";
inline constexpr const char* kParamCpuGpuMode = "DisplayCpuGpuMode";
inline constexpr const char* kParamStreamId = "StreamId";
inline constexpr const char* kParamScalingMode = "DisplayScalingMode";
inline constexpr const char* kParamFpsMode = "DisplayFpsMode";
inline constexpr const char* kParamUseTextureSharing = "UseTextureSharing";

inline constexpr const char* kRestartMessage = "You need to restart the application to apply the settings";
