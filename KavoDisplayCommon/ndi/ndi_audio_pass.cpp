// One pass of the NDI audio stream (see ndi_audio_stream.h for the rules it follows).
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <utility>

#include "KavoDisplayCommon/audio/audio_frame.h"
#include "KavoDisplayCommon/ndi/ndi_audio_controls.h"
#include "KavoDisplayCommon/ndi/ndi_audio_convert.h"
#include "KavoDisplayCommon/ndi/ndi_audio_stream.h"
#include "KavoDisplayCommon/ndi/ndi_hub_link.h"
#include "KavoDisplayCommon/ndi/ndi_video_bound.h"
#include "core/log/logger.h"

namespace kd {
namespace {

constexpr int64_t pass_ns_per_second = 1'000'000'000;
// A pass sends at most a fifth of a second; a longer gap (a stalled thread) counts as one second, so
// the frame arithmetic below cannot overflow whatever the clock says.
constexpr int64_t pass_longest_gap_ns = pass_ns_per_second;
// This exceeds the 3000 ms offset limit, so audio held back by the longest inserted silence still
// fits in the delay buffer and is not trimmed for being too old.
constexpr int64_t pass_buffer_seconds = 5;
constexpr int32_t pass_max_offset_ms = 3000;
// A source format beyond these is not audio the capture makes: its samples are refused rather than
// sized into buffers.
constexpr int32_t pass_max_source_rate = 768'000;
constexpr int32_t pass_max_source_channels = 64;

// The src_ fields describe the samples in the delay buffer, the other two what goes to NDI. Mixing
// them up gives wrong frame counts as soon as the rates or channel counts differ.
struct pass_format {
  int32_t src_rate = ndi_audio_stream::default_rate;
  int32_t src_ch = ndi_audio_stream::default_channels;
  int32_t rate = ndi_audio_stream::default_rate;  // output
  int32_t ch = ndi_audio_stream::default_channels;
};

// A setting outside the accepted values falls back to the source's: out_rate 96000 with a 44100 Hz
// source yields 44100. Each field comes out above zero, which the divisions by rate and channel
// count in send_audio_frame rely on.
pass_format pass_formats(const ndi_audio_stream& stream, const ndi_audio_controls& controls) {
  pass_format f;
  f.src_rate = stream.source_rate > 0 ? stream.source_rate : ndi_audio_stream::default_rate;
  f.src_ch = stream.source_channels > 0 ? stream.source_channels : ndi_audio_stream::default_channels;
  const int32_t wanted_rate = controls.out_rate.load();
  const int32_t wanted_channels = controls.out_channels.load();
  f.rate = (wanted_rate == 44100 || wanted_rate == 48000) ? wanted_rate : f.src_rate;
  f.ch = (wanted_channels == 1 || wanted_channels == 2) ? wanted_channels : f.src_ch;
  return f;
}

// The flag lets the caller tell a decision for 0 ms from a pass that decided nothing.
void pass_set_video_delay(ndi_audio_pass_outcome& outcome, int32_t delay_ms) {
  outcome.video_delay_set = true;
  outcome.video_delay_ms = delay_ms;
}

// What a reconfiguration and a new source format both start from: nothing buffered, no delay in
// effect, and the offset taken again at this pass.
void pass_restart_delay(ndi_audio_stream& stream, ndi_audio_pass_outcome& outcome) {
  stream.delay_buffer.clear();
  stream.pending_silence = 0;
  stream.applied_delay_ms = 0;
  stream.target_delay_ms = 0;
  // This remainder is counted in 1/rate frames, so it means nothing once the output rate changes.
  stream.in_frac_units = 0;
  stream.read_pos = 0.0;
  // No offset in the settings' range equals this value, so pass_follow_offset cannot return early
  // even if the offset is unchanged.
  stream.last_offset_ms = INT_MIN;
  pass_set_video_delay(outcome, 0);
}

// Counts samples, not frames: a count that is no multiple of the channel count would shift the
// interleaving. A count at or beyond the size empties the buffer, since the iterator must not run
// past its end.
void pass_drop_front(std::deque<float>& buffer, uint64_t samples) {
  if (samples >= buffer.size()) {
    buffer.clear();
    return;
  }
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(samples));
}

bool pass_source_format_usable(const kavo::network::audio_header& header) {
  return header.sample_rate <= pass_max_source_rate && header.channels <= pass_max_source_channels;
}

// One line per refused format, not one per pass.
void pass_log_refusal(ndi_audio_stream& stream, const kavo::network::audio_header& header) {
  // Rate in the high half, channels in the low half. The casts through uint32_t keep a negative
  // channel count from spreading its sign bits over the rate.
  const uint64_t format =
      static_cast<uint64_t>(static_cast<uint32_t>(header.sample_rate)) << 32 | static_cast<uint32_t>(header.channels);
  if (std::exchange(stream.refused_format, format) == format) return;
  kavo::core::log()->error("ndi_output::send_audio_frame: audio of {} Hz and {} channels refused", header.sample_rate,
                           header.channels);
}

// Takes the popped block's format; a new one restarts the delay and changes the pass's formats.
void pass_take_source_format(ndi_audio_stream& stream, const ndi_audio_controls& controls,
                             const kavo::network::audio_header& header, pass_format& format,
                             ndi_audio_pass_outcome& outcome) {
  // A rate or channel count of 0 or less leaves the last known value in force.
  if (header.sample_rate >= 1) stream.source_rate = header.sample_rate;
  if (header.channels > 0) stream.source_channels = header.channels;
  if (stream.source_rate == format.src_rate && stream.source_channels == format.src_ch) return;
  pass_restart_delay(stream, outcome);
  format = pass_formats(stream, controls);
}

// The delay the offset asks for, taken again only when the offset changed.
void pass_follow_offset(ndi_audio_stream& stream, const ndi_audio_controls& controls, int64_t extra_ms,
                        ndi_audio_pass_outcome& outcome) {
  // The split below is fixed when the offset changes; audio that piles up later does not move it.
  const int32_t offset = controls.offset_ms.load();
  if (offset == stream.last_offset_ms) return;
  int64_t target = 0;
  int64_t video = 0;
  if (offset >= 0) {
    // Beyond the settings' range the silence would hold the sound back for as long.
    target = std::min(offset, pass_max_offset_ms);
  } else {
    // Widened before the sign is turned, because negating INT_MIN in 32 bits overflows. With an
    // offset of -300 and 120 ms extra, the target becomes -120 and the video delay 180.
    const int64_t wanted = -static_cast<int64_t>(offset);
    const int64_t from_audio = std::min(extra_ms, wanted);
    target = -from_audio;
    video = std::min<int64_t>(wanted - from_audio, ndi_max_video_delay_ms);
  }
  stream.target_delay_ms = static_cast<int32_t>(target);
  stream.last_offset_ms = offset;
  pass_set_video_delay(outcome, static_cast<int32_t>(video));
}

// Brings the applied delay to the target: silence to insert for more delay, buffered audio dropped
// for less.
void pass_apply_delay(ndi_audio_stream& stream, const pass_format& format) {
  // Only the difference is applied: going from 200 to 500 ms at 48000 Hz adds 14400 frames of
  // silence. Silence is counted at the output rate because it goes straight into the output,
  // dropped audio at the source rate because it leaves the delay buffer.
  const int64_t change_ms = static_cast<int64_t>(stream.target_delay_ms) - stream.applied_delay_ms;
  if (change_ms == 0) return;
  if (change_ms > 0) {
    stream.pending_silence += static_cast<int64_t>(format.rate) * change_ms / 1000;
  } else {
    const int64_t frames = static_cast<int64_t>(format.src_rate) * -change_ms / 1000;
    if (frames >= 1) pass_drop_front(stream.delay_buffer, static_cast<uint64_t>(frames * format.src_ch));
    stream.read_pos = 0.0;
  }
  stream.applied_delay_ms = stream.target_delay_ms;
}

// The samples arrive in out_buffer as floats for either format; the 16-bit path converts them into
// a buffer of its own. NDI makes the timecodes itself, so a pass passes on no clock value.
void pass_send(ndi_audio_stream& stream, const ndi_audio_controls& controls, NDIlib_send_instance_t sender,
               const pass_format& format, size_t frames) {
  if (controls.out_16bit.load() == 1) {
    stream.out16_buffer.resize(stream.out_buffer.size());
    std::transform(stream.out_buffer.begin(), stream.out_buffer.end(), stream.out16_buffer.begin(), float_to_pcm16);
    NDIlib_audio_frame_interleaved_16s_t frame;
    frame.sample_rate = format.rate;
    frame.no_channels = format.ch;
    frame.no_samples = static_cast<int>(frames);
    frame.timecode = NDIlib_send_timecode_synthesize;
    frame.reference_level = 0;
    frame.p_data = stream.out16_buffer.data();
    NDIlib_util_send_send_audio_interleaved_16s(sender, &frame);
    return;
  }
  NDIlib_audio_frame_interleaved_32f_t frame;
  frame.sample_rate = format.rate;
  frame.no_channels = format.ch;
  frame.no_samples = static_cast<int>(frames);
  frame.timecode = NDIlib_send_timecode_synthesize;
  frame.p_data = stream.out_buffer.data();
  NDIlib_util_send_send_audio_interleaved_32f(sender, &frame);
}

}  // namespace

void reset_audio_stream(ndi_audio_stream& stream) {
  // The assignment also replaces the vectors, so the reservations have to follow it.
  stream = ndi_audio_stream{};
  stream.out_buffer.reserve(ndi_audio_stream::reserved_samples);
  stream.pop_buffer.reserve(ndi_audio_stream::reserved_samples);
  stream.out16_buffer.reserve(ndi_audio_stream::reserved_samples);
}

// The order matters: the frames due decide how much to pop, the popped block may change the
// format, the offset is judged on what is then buffered, and the converter runs last so that
// dropped audio is not sent.
ndi_audio_pass_outcome send_audio_frame(ndi_audio_stream& stream, ndi_audio_controls& controls, ndi_hub_link& hub,
                                        NDIlib_send_instance_t sender, int64_t now_ns) {
  ndi_audio_pass_outcome outcome;
  const uint32_t id = hub.subscription();
  if (id == 0) return outcome;

  // Taken and cleared in one step, so a request arriving during the pass is kept for the next one.
  // Without a subscription the pass has already returned and the request stays pending.
  if (controls.reconfigure.exchange(false)) {
    stream.clock_started = false;
    stream.out_frac_e9 = 0;
    pass_restart_delay(stream, outcome);
  }
  pass_format format = pass_formats(stream, controls);

  if (!stream.clock_started) {
    stream.last_tick_ns = now_ns;
    stream.out_frac_e9 = 0;
    stream.in_frac_units = 0;
    stream.clock_started = true;
    return outcome;
  }

  // Output frames due since the last pass.
  const int64_t gap_ns = std::clamp<int64_t>(now_ns - stream.last_tick_ns, 0, pass_longest_gap_ns);
  stream.last_tick_ns = now_ns;
  // At 44100 Hz a 5 ms gap is 220.5 frames: 220 are due now and 500'000'000 units carry over,
  // which makes the next such pass 221.
  const int64_t due_e9 = gap_ns * format.rate + stream.out_frac_e9;
  const int64_t due = due_e9 / pass_ns_per_second;
  stream.out_frac_e9 = due_e9 % pass_ns_per_second;
  // The gap is not lost by returning here, since out_frac_e9 already holds it.
  if (due == 0) return outcome;
  // Frames beyond the fifth of a second are given up, not carried over: a one-second gap at 48000
  // Hz sends 9600. The lower bound of 1 serves rates below 5, where the division gives 0.
  const int64_t out_frames = std::min<int64_t>(due, std::max(format.rate / 5, 1));

  // Source frames those output frames consume, and what the buffer must hold for the converter.
  const int64_t owed_units = static_cast<int64_t>(format.src_rate) * out_frames + stream.in_frac_units;
  int64_t want = owed_units / format.rate;
  stream.in_frac_units = owed_units % format.rate;
  if (want == 0) want = 1;
  const double consumed = static_cast<double>(format.src_rate) * static_cast<double>(out_frames) / format.rate;
  const auto buffered = static_cast<int64_t>(stream.delay_buffer.size() / static_cast<size_t>(format.src_ch));
  // The frame count the converter may touch, rounded up because interpolation reads the following
  // frame too. In the example above 220.5 gives 221; with an empty buffer and 220 wanted, one
  // extra frame is popped, or the last output frame would blend into silence.
  const auto reach = static_cast<int64_t>(std::ceil(consumed + stream.read_pos));
  const int64_t extra = std::max<int64_t>(reach - (buffered + want), 0);

  kavo::network::audio_header header;
  bool popped = hub.pop(id, static_cast<size_t>(format.src_ch * (want + extra)), stream.pop_buffer, header);
  if (popped && !pass_source_format_usable(header)) {
    pass_log_refusal(stream, header);
    popped = false;
  }
  if (popped) {
    // Must come before the insert: a new format empties the delay buffer, which would take this
    // block with it and otherwise leave two formats mixed.
    pass_take_source_format(stream, controls, header, format, outcome);
    stream.delay_buffer.insert(stream.delay_buffer.end(), stream.pop_buffer.begin(), stream.pop_buffer.end());
  }

  // Offset and delay, from the audio now buffered.
  const auto min_buffer = static_cast<int64_t>(std::max(controls.min_buffer_ms.load(), 0));
  // At 48000 Hz and 80 ms, 3840 frames are kept; with 8640 buffered, the 4800 above that count as
  // 100 ms extra.
  const int64_t kept = min_buffer * format.src_rate / 1000;
  const auto now_buffered = static_cast<int64_t>(stream.delay_buffer.size() / static_cast<size_t>(format.src_ch));
  const int64_t extra_ms = now_buffered > kept ? (now_buffered - kept) * 1000 / format.src_rate : 0;
  controls.buffered_extra_ms.store(static_cast<int32_t>(extra_ms));
  pass_follow_offset(stream, controls, extra_ms, outcome);
  pass_apply_delay(stream, format);
  const auto longest = static_cast<uint64_t>(pass_buffer_seconds * format.src_rate * format.src_ch);
  if (stream.delay_buffer.size() > longest) {
    pass_drop_front(stream.delay_buffer, stream.delay_buffer.size() - longest);
    // The fraction belonged to a frame that has just been dropped.
    stream.read_pos = 0.0;
  }

  // Before the first send there is no stream to keep going, so nothing goes out until audio
  // arrives.
  if (!popped && stream.delay_buffer.empty() && !stream.audio_sent) return outcome;

  const auto frames = static_cast<size_t>(out_frames);
  const auto out_channels = static_cast<size_t>(format.ch);
  stream.out_buffer.assign(frames * out_channels, 0.0f);
  // Long silence is spread over passes: 14400 frames in passes of 240 take 60. Meanwhile the
  // popped audio stays in the delay buffer, and that backlog is the delay.
  const auto silent = static_cast<size_t>(std::clamp<int64_t>(stream.pending_silence, 0, out_frames));
  stream.pending_silence -= static_cast<int64_t>(silent);
  write_output_audio_from_delay_buffer(stream.delay_buffer, stream.read_pos,
                                       stream.out_buffer.data() + silent * out_channels, frames - silent, format.src_ch,
                                       format.src_rate, format.ch, format.rate);
  stream.audio_sent = true;
  pass_send(stream, controls, sender, format, frames);
  return outcome;
}

}  // namespace kd
