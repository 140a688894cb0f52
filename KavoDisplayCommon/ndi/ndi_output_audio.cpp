// The NDI output's audio side: the hub attachment, the output format, the direct 16-bit blocks and
// the audio thread that runs the passes.
#include <chrono>
#include <mutex>

#include "KavoDisplayCommon/ndi/ndi_output.h"
#include "KavoDisplayCommon/ndi/ndi_steady_clock.h"

namespace kd {
namespace {

// While audio is on a pass runs at least this often, and at once when the hub has news.
constexpr std::chrono::milliseconds audio_pass_period{5};
// While it is off the thread only looks again this often.
constexpr std::chrono::milliseconds audio_idle_period{50};

int32_t output_rate_setting(int rate) { return (rate == 44100 || rate == 48000) ? rate : 0; }
int32_t output_channels_setting(int channels) { return (channels == 1 || channels == 2) ? channels : 0; }

}  // namespace

void ndi_output::set_audio_manager(AudioManager* hub) {
  hub_.set_hub(hub);
  // Stopped, the subscription would fill with blocks nobody pops: the next start subscribes.
  if (hub != nullptr && running_.load()) hub_.subscribe([this] { notify_audio_data(); });
}

void ndi_output::set_audio_output_format(int rate, int channels, NdiAudioSampleFormat format) {
  const int32_t pcm16 = format == NdiAudioSampleFormat::pcm16 ? 1 : 0;
  bool changed = audio.out_rate.exchange(output_rate_setting(rate)) != output_rate_setting(rate);
  changed =
      (audio.out_channels.exchange(output_channels_setting(channels)) != output_channels_setting(channels)) || changed;
  changed = (audio.out_16bit.exchange(pcm16) != pcm16) || changed;
  if (!changed) return;
  audio.reconfigure.store(true);
  notify_audio_data();
}

void ndi_output::notify_audio_data() {
  wake_.pending.store(true);
  wake_.cv.notify_one();
}

bool ndi_output::push_audio(const kavo::network::audio_header& header, const int16_t* samples, size_t count) {
  if (!audio.enabled.load() || !running_.load()) return false;
  if (!direct_.push(header, samples, count)) return false;
  notify_audio_data();
  return true;
}

void ndi_output::run_audio_pass() {
  direct_.send_waiting(stream_, sender_);
  const ndi_audio_pass_outcome outcome = send_audio_frame(stream_, audio, hub_, sender_, ndi_steady_now_ns());
  if (outcome.video_delay_set) set_video_delay_ms(outcome.video_delay_ms);
}

void ndi_output::audio_worker() {
  while (running_.load()) {
    if (audio.enabled.load()) {
      {
        std::unique_lock lock(wake_.mutex);
        wake_.cv.wait_for(lock, audio_pass_period,
                          [this] { return !running_.load() || !audio.enabled.load() || wake_.pending.load(); });
        wake_.pending.store(false);
      }
      if (!running_.load()) break;
      if (audio.enabled.load()) {
        run_audio_pass();
      } else {
        stream_.clock_started = false;
      }
    } else {
      {
        std::unique_lock lock(wake_.mutex);
        wake_.cv.wait_for(lock, audio_idle_period, [this] { return audio.enabled.load() || !running_.load(); });
      }
      stream_.clock_started = false;
    }
  }
}

}  // namespace kd
