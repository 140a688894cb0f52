#pragma once
// The rules behind what the Output and Audio cards show, apart from their drawing: the NDI transfer's
// index, the scaling factors, the audio format's choices and previews and the capture permission's
// text. Texts marked as catalogue keys are translated by the cards; the others are shown as they are.
#include <array>
#include <cstdint>

#include "KavoDisplayCommon/translations/translations.h"
#include "platform/ndi/ndi_status.h"

namespace kd::output_audio_rules {

// What the Output card says while NDI output is off (catalogue keys): that a connection starts it, or,
// without a usable NDI runtime, why it cannot start. `detail` is the library looked for or refused (a
// file name, shown as it is), empty when there is none to name.
struct ndi_off_line {
  const char* text;
  const char* detail_label;  // a catalogue key before the detail; null without a detail
  kavo::fbstring detail;
};
ndi_off_line ndi_off_text(const kavo::platform::ndi::status& status);

// "SDR", "HLG", "PQ" of the Transfer row and the `signal_eotf` each puts into the NDI frames' header.
inline constexpr std::array<const char*, 3> transfer_names = {"SDR", "HLG", "PQ"};
// 2 for PQ (7), 1 for HLG (8), 0 for anything else.
int transfer_index(int32_t ndi_eotf);
// 0, 8 or 7; an index outside the list is SDR.
int32_t transfer_eotf(int index);

struct scaling_factor {
  float factor;
  const char* label;
};
inline constexpr std::array<scaling_factor, 5> scaling_factors = {
    {{1.0f, "100%"}, {0.75f, "75%"}, {0.5f, "50%"}, {0.25f, "25%"}, {0.1f, "10%"}}};
// The label of the factor equal to `scaling`; "" when none is (a value edited into the file).
const char* scaling_preview(float scaling);

// One entry of an audio format combo: the stored value and its text.
struct audio_choice {
  int32_t value;
  const char* label;
  bool translated;
};
inline constexpr std::array<audio_choice, 3> sample_rates = {
    {{0, catalogue_key("Source"), true}, {48000, "48 kHz", false}, {44100, "44.1 kHz", false}}};
inline constexpr std::array<audio_choice, 3> channel_counts = {
    {{0, catalogue_key("Source"), true}, {2, catalogue_key("Stereo"), true}, {1, catalogue_key("Mono"), true}}};
inline constexpr std::array<audio_choice, 2> sample_formats = {
    {{0, catalogue_key("32-bit float"), true}, {1, catalogue_key("16-bit PCM"), true}}};

// The entry of `choices` whose value is `value`; the first ("Source", "32-bit float") for any other.
template <size_t N>
const audio_choice& audio_preview(const std::array<audio_choice, N>& choices, int32_t value) {
  for (const audio_choice& choice : choices)
    if (choice.value == value) return choice;
  return choices.front();
}

// "Not Requested", "Denied", "Authorized", "Unavailable" for 1-4, else "Unknown". Catalogue keys.
const char* permission_text(int permission);

}  // namespace kd::output_audio_rules
