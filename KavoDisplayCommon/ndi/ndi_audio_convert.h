#pragma once
// The NDI audio converter: output frames at the chosen rate and channel count from the delay buffer,
// which holds interleaved float samples in the source's format. Linear interpolation between source
// frames, read from a fractional position that carries over from one pass to the next, so a 44.1 kHz
// source feeding 48 kHz output consumes exactly 441 source frames per 480 output frames over time.
//
// Channel map, output channel c of a source frame:
//   out_ch = in_ch             source channel c
//   out_ch = 1 (in_ch other)   the mean of all source channels
//   out_ch = 2, in_ch = 1      the one source channel on both
//   otherwise                  source channel c when c < in_ch, else silence
// A source frame beyond the buffer's end counts as silence.
#include <cstddef>
#include <cstdint>
#include <deque>

namespace kd {

// Writes `frames` x out_ch samples to `out` from `buffer` at `read_pos` (in source frames), then drops
// the source frames wholly consumed from the buffer's front and leaves the fraction in `read_pos`.
// Using up the buffer empties it and sets `read_pos` to 0. Does nothing for a null `out`, no frames, or
// a channel count or rate of 0 or less.
void write_output_audio_from_delay_buffer(std::deque<float>& buffer, double& read_pos, float* out, size_t frames,
                                          int in_ch, int in_rate, int out_ch, int out_rate);

}  // namespace kd
