// The NDI output's part of the main view's start and end: the runtime initialised, the sender started,
// the audio hub made and handed to the capture and the output, the settings stored into the output and
// the capture; the reverse at shutdown.
#include "KavoDisplayCommon/audio/system_audio_capture.h"
#include "KavoDisplayCommon/main_view/main_view.h"
#include "core/log/logger.h"
#include "platform/ndi/ndi_status.h"

namespace kd {

void MainView::start_ndi(const OfxConfig& config) {
  const kavo::platform::ndi::status status = kavo::platform::ndi::current_status();
  const kavo::platform::ndi::status_line line = kavo::platform::ndi::status_log_line(status);
  kavo::core::log()->log(line.level, "{}", line.text);
  // Without a backend that line is the one warning: the runtime's start could only fail and say so again.
  if (status.backend == kavo::platform::ndi::backend::unavailable) return;
  // The runtime first, then the sender, as NDI wants them. NDI is on only when both succeed, so the
  // feed never converts and reads back frames that no sender would send.
  ndi.initialized = NDIlib_initialize();
  if (!ndi.initialized) {
    kavo::core::log()->warn("Could not initialize NDI");
    return;
  }
  if (!ndi.output.start()) {
    kavo::core::log()->warn("Could not start the NDI output \"{}\"", ndi_output::source_name);
    return;
  }
  ndi.ndi_ready.store(true);

  ndi.audio_hub = std::make_unique<AudioManager>();
  if (SystemAudioCapture::is_available()) SystemAudioCapture::instance().set_audio_manager(ndi.audio_hub.get());
  ndi.output.set_audio_manager(ndi.audio_hub.get());
  apply_ndi_audio_enabled(settings.ndi_audio_enabled);
  ndi.output.audio.offset_ms.store(settings.ndi_audio_offset_ms);
  ndi.output.audio.min_buffer_ms.store(settings.ndi_audio_min_buffer_ms);
  ndi.output.set_audio_output_format(settings.ndi_audio_sample_rate, settings.ndi_audio_channels,
                                     static_cast<NdiAudioSampleFormat>(settings.ndi_audio_sample_format));
  if (SystemAudioCapture::is_available()) {
    SystemAudioCapture& capture = SystemAudioCapture::instance();
    SystemAudioCaptureConfig wanted = capture.get_config();
    wanted.enabled = settings.ndi_audio_enabled;
    wanted.mode = config.ndi_audio_use_system_wide ? 0 : 1;
    wanted.app_bundle_id =
        config.ndi_audio_app_bundle_id.empty() ? kavo::fbstring(default_capture_app_id) : config.ndi_audio_app_bundle_id;
    capture.set_config(wanted);
  }
}

void MainView::apply_ndi_audio_enabled(bool enabled) {
  ndi.output.audio.enabled.store(enabled);
  ndi.output.audio.reconfigure.store(true);
  if (!enabled) {
    ndi.output.set_video_delay_ms(0);
    ndi.output.audio.buffered_extra_ms.store(0);
  }
}

void MainView::stop_ndi_and_capture() {
  ndi.output.clear_audio_manager();
  // Capture ends here, threads joined and the sound-server connection closed, while the logger still
  // runs: nothing of it is left for the static destructors at exit.
  if (SystemAudioCapture::is_available()) {
    SystemAudioCapture& capture = SystemAudioCapture::instance();
    if (ndi.audio_hub) capture.clear_audio_manager_if_active(ndi.audio_hub.get());
    capture.shutdown();
  }
  ndi.output.stop();
  ndi.ndi_ready.store(false);
  // Frames waiting for an earlier read-back give their buffers back while the memory pool is still there.
  ndi.push_order.clear();
  ndi.audio_hub.reset();
}

void MainView::end_ndi_runtime() {
  if (!ndi.initialized) return;
  kavo::core::log()->debug("Closing NDI.");
  NDIlib_destroy();
  ndi.initialized = false;
}

}  // namespace kd
