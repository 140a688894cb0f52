#pragma once
// A first-in-first-out queue of jobs: a 512-slot ring that serves the steady state without allocating,
// and an overflow list that takes the jobs beyond 512 instead of letting the ring lap a waiting job.
// Not synchronised beyond the ring's own lock: its owner guards it with one mutex.
#include <cstdint>
#include <deque>

#include "system/tasks/ring_buffer.h"
#include "system/tasks/task_context.h"

namespace kavo::system {

struct task_queue {
  static constexpr uint32_t ring_slots = 512;

  ring_buffer<task_context, ring_slots> ring;
  // Holds jobs only while the ring is full, so the ring always holds the oldest ones and an empty ring
  // means an empty queue.
  std::deque<task_context> overflow;

  void push(task_context task) {
    if (!overflow.empty() || ring.size() == ring_slots) {
      overflow.push_back(std::move(task));
      return;
    }
    ring.push(std::move(task));
  }

  // The queue must not be empty.
  task_context pop() {
    task_context task = ring.pop();
    if (!overflow.empty()) {
      ring.push(std::move(overflow.front()));
      overflow.pop_front();
    }
    return task;
  }

  // Takes only the ring's shared lock: a drain of an empty queue never waits for the owner's mutex.
  bool empty() const { return ring.empty(); }

  size_t size() const { return ring.size() + overflow.size(); }

  void reset() {
    ring.reset();
    overflow.clear();
  }

  template <class F>
  void for_each(F&& visit) const {
    ring.for_each(visit);
    for (const auto& task : overflow) visit(task);
  }
};

}  // namespace kavo::system
