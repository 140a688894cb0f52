#include "KavoDisplayCommon/main_view/panels/output_audio_rules.h"

#include "KavoDisplayCommon/audio/system_audio_capture_types.h"
#include "network/wire/wire_enums.h"

namespace kd::output_audio_rules {
namespace {

constexpr int32_t eotf_pq = static_cast<int32_t>(kavo::network::signal_eotf::St2084);
constexpr int32_t eotf_hlg = static_cast<int32_t>(kavo::network::signal_eotf::Hlg);

}  // namespace

int transfer_index(int32_t ndi_eotf) {
  if (ndi_eotf == eotf_pq) return 2;
  if (ndi_eotf == eotf_hlg) return 1;
  return 0;
}

int32_t transfer_eotf(int index) {
  if (index == 2) return eotf_pq;
  if (index == 1) return eotf_hlg;
  return 0;
}

const char* scaling_preview(float scaling) {
  for (const scaling_factor& s : scaling_factors)
    if (s.factor == scaling) return s.label;
  return "";
}

const char* permission_text(int permission) {
  switch (permission) {
    case capture_permission_not_requested: return "Not Requested";
    case capture_permission_denied: return "Denied";
    case capture_permission_granted: return "Authorized";
    case capture_permission_unavailable: return "Unavailable";
    default: return "Unknown";
  }
}

}  // namespace kd::output_audio_rules
