#include "platform/ndi/recorder_calls.h"

#include <fmt/format.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

#include "platform/ndi/frame_extent.h"
#include "platform/ndi/recorder_store.h"

namespace kavo::platform::ndi {

namespace {

constexpr std::uint64_t fnv_offset_basis = 14695981039346656037ull;
constexpr std::uint64_t fnv_prime = 1099511628211ull;

std::uint64_t fnv1a(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t hash = fnv_offset_basis;
  for (std::size_t i = 0; i < count; ++i) {
    hash ^= bytes[i];
    hash *= fnv_prime;
  }
  return hash;
}

// Every byte loaded eight at a time, as cheaply as a read can be: the sends a test does not checksum
// still read their whole extent during the call, without FNV's serial multiply per byte, which at
// video sizes would make the recorder the slowest part of a benchmark's road. The fold lands in an
// atomic so the loads are not optimised away.
std::atomic<std::uint64_t> read_fold_sink{0};

void read_every_byte(const std::uint8_t* bytes, std::size_t count) {
  std::uint64_t fold = 0;
  std::size_t i = 0;
  for (; i + sizeof(fold) <= count; i += sizeof(fold)) {
    std::uint64_t word;
    std::memcpy(&word, bytes + i, sizeof(word));
    fold ^= word;
  }
  for (; i < count; ++i) fold ^= bytes[i];
  read_fold_sink.store(fold, std::memory_order_relaxed);
}

// The checksum when the test asks for one; otherwise the bytes are only read.
std::uint64_t read_extent(const std::uint8_t* bytes, std::size_t count, bool checksum) {
  if (checksum) return fnv1a(bytes, count);
  read_every_byte(bytes, count);
  return 0;
}

std::uintptr_t handle_key(NDIlib_send_instance_t instance) { return reinterpret_cast<std::uintptr_t>(instance); }

// The sender behind a handle, or null (and the call refused) for a handle the recorder does not hold.
std::shared_ptr<recorder_sender> find_sender_locked(recorder_store& store, NDIlib_send_instance_t instance,
                                                    const char* call) {
  const auto found = store.senders.find(handle_key(instance));
  if (found == store.senders.end()) {
    refuse_locked(store, fmt::format("{}: {} is not an open sender", call, fmt::ptr(instance)));
    return nullptr;
  }
  return found->second;
}

// Waits while the gate of `kind` is held; the lock is held on entry and on return.
void pass_gate(recorder_store& store, std::unique_lock<std::mutex>& lock, recorder::send_kind kind) {
  recorder_gate& gate = gate_of(store, kind);
  if (!gate.held) return;
  ++gate.waiting;
  store.gate_opened.wait(lock, [&gate] { return !gate.held; });
  --gate.waiting;
}

// When a send arriving now may return: at once, or when its clock lets it go.
steady_time release_time_locked(bool clocked, const send_clock& clock) {
  const steady_time now = std::chrono::steady_clock::now();
  return clocked ? send_release_time(clock, now) : now;
}

struct sent_time {
  steady_time returned_at;
  std::int64_t timecode;
  bool synthesized;
};

// Stamps a send as it returns: its time, and its timecode made up when the caller asked for that.
sent_time stamp_send_locked(recorder_sender& sender, std::int64_t given_timecode) {
  const steady_time now = std::chrono::steady_clock::now();
  if (!sender.has_sent) {
    sender.has_sent = true;
    sender.first_send_at = now;
  }
  if (given_timecode != NDIlib_send_timecode_synthesize) return {now, given_timecode, false};
  const auto since_first = std::chrono::duration_cast<std::chrono::nanoseconds>(now - sender.first_send_at);
  return {now, since_first.count() / 100, true};
}

template <class Record>
void keep_in_window(std::deque<Record>& kept, Record record) {
  if (kept.size() == recorder::window) kept.pop_front();
  kept.push_back(std::move(record));
}

struct audio_block_view {
  recorder::audio_format format;
  int sample_rate;
  int no_channels;
  int no_samples;
  std::int64_t timecode;
  int reference_level;
  const void* p_data;
  std::size_t sample_size;
};

void send_audio(NDIlib_send_instance_t instance, const audio_block_view& block, const char* call) {
  recorder_store& store = the_recorder_store();
  std::unique_lock lock(store.lock);
  const std::shared_ptr<recorder_sender> sender = find_sender_locked(store, instance, call);
  if (sender == nullptr) return;
  pass_gate(store, lock, recorder::send_kind::audio);
  if (block.sample_rate <= 0 || block.no_channels <= 0 || block.no_samples <= 0) {
    refuse_locked(store, fmt::format("{}: block of {} samples x {} channels at {} Hz is empty", call, block.no_samples,
                                     block.no_channels, block.sample_rate));
    return;
  }
  if (block.p_data == nullptr) {
    refuse_locked(store, fmt::format("{}: p_data is null", call));
    return;
  }

  recorder::audio_send record;
  record.sender = sender->record.id;
  record.format = block.format;
  record.sample_rate = block.sample_rate;
  record.no_channels = block.no_channels;
  record.no_samples = block.no_samples;
  record.timecode = block.timecode;
  record.reference_level = block.reference_level;
  record.data_address = reinterpret_cast<std::uintptr_t>(block.p_data);
  // Every sample is read during the call, as a runtime reads them to send them; what is kept is copied.
  // Read and waited for with the lock released, so other threads' sends and the inspecting test go on.
  const recorder::capture_options capture = store.capture;
  const steady_time release_at = release_time_locked(sender->record.clock_audio, sender->audio_clock);
  lock.unlock();
  const std::size_t sample_count =
      static_cast<std::size_t>(block.no_channels) * static_cast<std::size_t>(block.no_samples);
  const auto* bytes = static_cast<const std::uint8_t*>(block.p_data);
  record.checksum = read_extent(bytes, sample_count * block.sample_size, capture.checksums);
  if (capture.contents) {
    if (block.format == recorder::audio_format::pcm16) {
      record.pcm16_samples.resize(sample_count);
      std::memcpy(record.pcm16_samples.data(), bytes, sample_count * sizeof(std::int16_t));
    } else {
      record.float32_samples.resize(sample_count);
      std::memcpy(record.float32_samples.data(), bytes, sample_count * sizeof(float));
    }
  }
  std::this_thread::sleep_until(release_at);
  lock.lock();

  const sent_time sent = stamp_send_locked(*sender, block.timecode);
  advance_send_clock(sender->audio_clock, sent.returned_at, audio_block_duration(block.sample_rate, block.no_samples));
  record.returned_at = sent.returned_at;
  record.sent_timecode = sent.timecode;
  record.timecode_synthesized = sent.synthesized;
  record.sequence = ++store.audio_sequence;
  ++(block.format == recorder::audio_format::pcm16 ? store.counts.pcm16_sends : store.counts.float32_sends);
  keep_in_window(store.audio, std::move(record));
}

}  // namespace

NDIlib_send_instance_t recorder_send_create(const NDIlib_send_create_t* settings) {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  if (settings == nullptr) {
    refuse_locked(store, "NDIlib_send_create: settings are null");
    return nullptr;
  }
  auto sender = std::make_shared<recorder_sender>();
  sender->record.id = ++store.senders_made;
  sender->record.has_name = settings->p_ndi_name != nullptr;
  if (sender->record.has_name) sender->record.name = settings->p_ndi_name;
  sender->record.has_groups = settings->p_groups != nullptr;
  if (sender->record.has_groups) sender->record.groups = settings->p_groups;
  sender->record.clock_video = settings->clock_video;
  sender->record.clock_audio = settings->clock_audio;
  // The handle is the sender's address: unique while it lives, and only ever used as a key.
  const auto handle = static_cast<NDIlib_send_instance_t>(sender.get());
  store.senders.emplace(handle_key(handle), std::move(sender));
  ++store.counts.senders_created;
  return handle;
}

void recorder_send_destroy(NDIlib_send_instance_t instance) {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  if (store.senders.erase(handle_key(instance)) == 0) {
    refuse_locked(store, fmt::format("NDIlib_send_destroy: {} is not an open sender", fmt::ptr(instance)));
    return;
  }
  ++store.counts.senders_destroyed;
}

void recorder_send_video(NDIlib_send_instance_t instance, const NDIlib_video_frame_v2_t* frame) {
  constexpr const char* call = "NDIlib_send_send_video_v2";
  recorder_store& store = the_recorder_store();
  std::unique_lock lock(store.lock);
  const std::shared_ptr<recorder_sender> sender = find_sender_locked(store, instance, call);
  if (sender == nullptr) return;
  if (frame == nullptr) {
    refuse_locked(store, fmt::format("{}: the frame is null", call));
    return;
  }
  pass_gate(store, lock, recorder::send_kind::video);
  const frame_extent extent = video_frame_extent(*frame);
  if (!extent.refusal.empty()) {
    refuse_locked(store, fmt::format("{}: {}", call, extent.refusal));
    return;
  }

  recorder::video_send record;
  record.sender = sender->record.id;
  record.xres = frame->xres;
  record.yres = frame->yres;
  record.fourcc = static_cast<std::uint32_t>(frame->FourCC);
  record.frame_rate_N = frame->frame_rate_N;
  record.frame_rate_D = frame->frame_rate_D;
  record.picture_aspect_ratio = frame->picture_aspect_ratio;
  record.frame_format_type = static_cast<int>(frame->frame_format_type);
  record.timecode = frame->timecode;
  record.line_stride_in_bytes = frame->line_stride_in_bytes;
  record.data_address = reinterpret_cast<std::uintptr_t>(frame->p_data);
  record.has_metadata = frame->p_metadata != nullptr;
  if (record.has_metadata) record.metadata = frame->p_metadata;
  record.timestamp = frame->timestamp;
  record.extent_bytes = extent.bytes;
  // The whole extent is read during the call, as a runtime reads it to send it, so a buffer given up
  // too early shows here; what is kept is copied.
  // Read and waited for with the lock released, so other threads' sends and the inspecting test go on.
  const recorder::capture_options capture = store.capture;
  const steady_time release_at = release_time_locked(sender->record.clock_video, sender->video_clock);
  lock.unlock();
  record.checksum = read_extent(frame->p_data, extent.bytes, capture.checksums);
  if (capture.contents) record.pixels.assign(frame->p_data, frame->p_data + extent.bytes);
  std::this_thread::sleep_until(release_at);
  lock.lock();

  const sent_time sent = stamp_send_locked(*sender, frame->timecode);
  advance_send_clock(sender->video_clock, sent.returned_at,
                     video_frame_period(frame->frame_rate_N, frame->frame_rate_D));
  record.returned_at = sent.returned_at;
  record.sent_timecode = sent.timecode;
  record.timecode_synthesized = sent.synthesized;
  record.sequence = ++store.video_sequence;
  ++store.counts.video_sends;
  keep_in_window(store.video, std::move(record));
}

// A null block is refused by name, as any call the recorder cannot take.
static bool refuse_null_block(const void* block, const char* call) {
  if (block != nullptr) return false;
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  refuse_locked(store, fmt::format("{}: the block is null", call));
  return true;
}

void recorder_send_audio_16s(NDIlib_send_instance_t instance, const NDIlib_audio_frame_interleaved_16s_t* block) {
  constexpr const char* call = "NDIlib_util_send_send_audio_interleaved_16s";
  if (refuse_null_block(block, call)) return;
  send_audio(instance,
             {recorder::audio_format::pcm16, block->sample_rate, block->no_channels, block->no_samples, block->timecode,
              block->reference_level, block->p_data, sizeof(std::int16_t)},
             call);
}

void recorder_send_audio_32f(NDIlib_send_instance_t instance, const NDIlib_audio_frame_interleaved_32f_t* block) {
  constexpr const char* call = "NDIlib_util_send_send_audio_interleaved_32f";
  if (refuse_null_block(block, call)) return;
  send_audio(instance,
             {recorder::audio_format::float32, block->sample_rate, block->no_channels, block->no_samples,
              block->timecode, 0, block->p_data, sizeof(float)},
             call);
}

}  // namespace kavo::platform::ndi
