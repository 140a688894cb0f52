#pragma once
// The frame socket's TCP fallback port, shared by the plug-in's publisher and the display's subscriber.

namespace kd {

inline constexpr const char* KavoDisplayConnectPort = "1235";

}  // namespace kd
