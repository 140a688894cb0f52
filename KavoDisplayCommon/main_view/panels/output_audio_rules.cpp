/*
 * Turns raw NDI, scaling and capture values into the texts and combo indices the cards display,
 * with no drawing and no state kept between calls. The transfer functions are a pair: one maps the
 * stored code to a combo position, the other maps the picked position back. Unrecognised input
 * ends in a fallback value, not in an error.
 */
#include "KavoDisplayCommon/main_view/panels/output_audio_rules.h"

#include "KavoDisplayCommon/audio/system_audio_capture_types.h"
#include "network/wire/wire_enums.h"

namespace kd::output_audio_rules {

ndi_off_line ndi_off_text(const kavo::platform::ndi::status& status) {
  namespace ndi = kavo::platform::ndi;
  if (status.backend != ndi::backend::unavailable) return {catalogue_key("NDI starts automatically once a source is connected."), nullptr, {}};
  // Only an unavailable backend gets here. A cause of `none` shares the "not installed" text
  // below, so the card still gives a reason.
  switch (status.cause) {
    case ndi::unavailable_cause::runtime_incomplete:
      return {catalogue_key("NDI output is off: the NDI runtime found cannot be used."), catalogue_key("Library"),
              status.library_path};
    case ndi::unavailable_cause::unknown_backend_setting:
      return {catalogue_key("NDI output is off: KAVO_NDI_BACKEND names no backend (it takes recorder or runtime)."),
              nullptr, {}};
    case ndi::unavailable_cause::runtime_not_found:
    case ndi::unavailable_cause::none:
      break;
  }
  return {catalogue_key("NDI output is off: the NDI runtime is not installed."), catalogue_key("Looked for"),
          status.library_path};
}
namespace {

constexpr int32_t eotf_pq = static_cast<int32_t>(kavo::network::signal_eotf::St2084);
constexpr int32_t eotf_hlg = static_cast<int32_t>(kavo::network::signal_eotf::Hlg);

}  // namespace

// The combo's order is not the numeric order of the codes: 7 gives 2 and 8 gives 1. These
// positions must match `transfer_names`.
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

// The comparison is exact, so 0.75f gives "75%" while 0.7f matches no entry.
const char* scaling_preview(float scaling) {
  for (const scaling_factor& s : scaling_factors)
    if (s.factor == scaling) return s.label;
  return "";
}

const char* permission_text(int permission) {
  switch (permission) {
    case capture_permission_not_requested: return catalogue_key("Not Requested");
    case capture_permission_denied: return catalogue_key("Denied");
    case capture_permission_granted: return catalogue_key("Authorized");
    case capture_permission_unavailable: return catalogue_key("Unavailable");
    default: return catalogue_key("Unknown");
  }
}

}  // namespace kd::output_audio_rules
