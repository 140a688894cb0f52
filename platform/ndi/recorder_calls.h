#pragma once
// The recorder's answers to the NDI sending calls (ndi_recorder.h says how it behaves). Null pointers
// are taken here, and refused, so that a caller's fault shows in the recorder's counters.
#include "platform/ndi/ndi_lib.h"

namespace kavo::platform::ndi {

NDIlib_send_instance_t recorder_send_create(const NDIlib_send_create_t* settings);
void recorder_send_destroy(NDIlib_send_instance_t instance);
void recorder_send_video(NDIlib_send_instance_t instance, const NDIlib_video_frame_v2_t* frame);
void recorder_send_audio_16s(NDIlib_send_instance_t instance, const NDIlib_audio_frame_interleaved_16s_t* block);
void recorder_send_audio_32f(NDIlib_send_instance_t instance, const NDIlib_audio_frame_interleaved_32f_t* block);

}  // namespace kavo::platform::ndi
