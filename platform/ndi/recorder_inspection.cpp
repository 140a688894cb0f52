/*
 * Gives tests a view of what the recorder has stored and control over its two gates. Each
 * inspection function locks the store's one mutex and hands back a copy, so a result is a snapshot
 * that later sends do not change. Closing a gate only sets its flag, while opening one also
 * signals the condition variable that both gates share.
 */
#include <algorithm>
#include <utility>

#include "platform/ndi/ndi_recorder.h"
#include "platform/ndi/recorder_store.h"

namespace kavo::platform::ndi {

recorder_store& the_recorder_store() {
  static recorder_store* const store = new recorder_store;
  return *store;
}

// Any kind other than video gets the audio gate. The reference points into the store, so use it
// only with the mutex held.
recorder_gate& gate_of(recorder_store& store, recorder::send_kind kind) {
  return kind == recorder::send_kind::video ? store.video_gate : store.audio_gate;
}

// The count adds up, but only the latest reason is kept.
void refuse_locked(recorder_store& store, fbstring reason) {
  ++store.counts.refused_calls;
  store.last_refusal = std::move(reason);
}

}  // namespace kavo::platform::ndi

namespace kavo::platform::ndi::recorder {

void set_capture(const capture_options& options) {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  store.capture = options;
}

std::vector<sender_record> open_senders() {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  std::vector<sender_record> records;
  for (const auto& [handle, sender] : store.senders) records.push_back(sender->record);
  // The map is ordered by handle value, so sorting by id gives a stable order.
  std::sort(records.begin(), records.end(), [](const sender_record& a, const sender_record& b) { return a.id < b.id; });
  return records;
}

std::vector<video_send> video_sends() {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  return {store.video.begin(), store.video.end()};
}

std::vector<audio_send> audio_sends() {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  return {store.audio.begin(), store.audio.end()};
}

counters counts() {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  return store.counts;
}

fbstring last_refusal() {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  return store.last_refusal;
}

// Open senders, senders_made and the gates' waiting counts stay as they are.
void reset() {
  recorder_store& store = the_recorder_store();
  {
    std::lock_guard guard(store.lock);
    store.video.clear();
    store.audio.clear();
    store.video_sequence = 0;
    store.audio_sequence = 0;
    store.counts = {};
    store.last_refusal.clear();
    store.capture = {};
    store.video_gate.held = false;
    store.audio_gate.held = false;
  }
  store.gate_opened.notify_all();
}

void hold(send_kind kind) {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  gate_of(store, kind).held = true;
}

void release(send_kind kind) {
  recorder_store& store = the_recorder_store();
  {
    std::lock_guard guard(store.lock);
    gate_of(store, kind).held = false;
  }
  // One waiter woken alone might belong to the other gate, so all are woken.
  store.gate_opened.notify_all();
}

std::size_t waiting_at_gate(send_kind kind) {
  recorder_store& store = the_recorder_store();
  std::lock_guard guard(store.lock);
  return gate_of(store, kind).waiting;
}

}  // namespace kavo::platform::ndi::recorder
