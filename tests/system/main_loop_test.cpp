// A fake 60 Hz main loop over the task manager, the way the shell drives it: workers hand their results
// to the main thread, producers post straight to it, and one burst overfills the rings.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "system/clock/clock.h"
#include "system/tasks/task_manager.h"

namespace {
using kavo::system::clock;
using kavo::system::task_manager;

constexpr int producers = 4;
constexpr int jobs_per_producer = 250;  // 1,000 worker jobs in all
constexpr int burst = 2000;
constexpr uint64_t frame_us = 16'667;
constexpr int frames = 180;  // 3 s

struct result {
  int producer;
  int sequence;
  int step;  // each worker job posts two results, in order
};

TEST(main_loop, worker_results_reach_the_main_thread_complete_and_in_order_per_producer) {
  clock::setup();
  task_manager manager;
  manager.start(4);

  // Touched only on the main thread, by the drained jobs.
  std::vector<result> worker_results;
  std::map<int, std::vector<int>> direct_posts;
  int burst_runs = 0;
  int burst_order_faults = 0;

  for (int i = 0; i < burst; ++i) {
    manager.enqueue_main_thread("burst", [&, i] {
      if (i != burst_runs) ++burst_order_faults;
      ++burst_runs;
    });
  }

  std::vector<std::thread> threads;
  for (int p = 0; p < producers; ++p) {
    threads.emplace_back([&manager, &worker_results, &direct_posts, p] {
      for (int s = 0; s < jobs_per_producer; ++s) {
        manager.enqueue("work", [&manager, &worker_results, p, s] {
          for (int step = 0; step < 2; ++step) {
            manager.enqueue_main_thread("result", [&worker_results, p, s, step] {
              worker_results.push_back(result{p, s, step});
            });
          }
        });
        manager.enqueue_main_thread("post", [&direct_posts, p, s] { direct_posts[p].push_back(s); });
      }
    });
  }

  const uint64_t start = clock::now_us();
  for (int frame = 1; frame <= frames; ++frame) {
    manager.process_main_thread_queue_pre_frame();
    manager.process_main_thread_queue();
    const uint64_t next = start + static_cast<uint64_t>(frame) * frame_us;
    const uint64_t now = clock::now_us();
    if (next > now) clock::sleep_us(static_cast<unsigned>(next - now));
  }
  for (auto& thread : threads) thread.join();
  // A loaded machine may not have finished in 3 s; keep drawing frames for a while before judging.
  for (int frame = 0; frame < 600 && worker_results.size() < 2u * producers * jobs_per_producer; ++frame) {
    manager.process_main_thread_queue();
    clock::sleep_ms(16);
  }
  manager.process_main_thread_queue();
  manager.stop();

  EXPECT_EQ(burst_runs, burst);
  EXPECT_EQ(burst_order_faults, 0);

  ASSERT_EQ(worker_results.size(), 2u * producers * jobs_per_producer);
  std::map<std::pair<int, int>, int> next_step;
  for (const auto& r : worker_results) {
    const auto job = std::make_pair(r.producer, r.sequence);
    EXPECT_EQ(next_step[job]++, r.step) << "job " << r.producer << "/" << r.sequence;
  }
  EXPECT_EQ(next_step.size(), static_cast<size_t>(producers * jobs_per_producer));

  ASSERT_EQ(direct_posts.size(), static_cast<size_t>(producers));
  for (const auto& [p, sequence] : direct_posts) {
    ASSERT_EQ(sequence.size(), static_cast<size_t>(jobs_per_producer)) << "producer " << p;
    for (int s = 0; s < jobs_per_producer; ++s) EXPECT_EQ(sequence[static_cast<size_t>(s)], s);
  }
}

}  // namespace
