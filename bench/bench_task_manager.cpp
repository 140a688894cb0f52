// Jobs per second through the task manager's worker queue from 1, 4 and 8 producer threads, next to the
// same jobs called inline on the producers (the cost of the job itself, without any queue).
#include <benchmark/benchmark.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "system/tasks/task_manager.h"

namespace {
using kavo::system::task_manager;

constexpr int jobs_per_producer = 20'000;

task_manager& manager() {
  // Made on the first call and not deleted afterwards, so every row shares one set of workers and
  // their start-up cost falls outside the timed loops.
  static task_manager* instance = [] {
    auto* m = new task_manager;
    m->start(task_manager::all_hardware_threads);
    return m;
  }();
  return *instance;
}

template <class Submit>
void run_producers(benchmark::State& state, Submit submit, std::atomic<int64_t>& done) {
  const auto producers = static_cast<int>(state.range(0));
  // Widened before multiplying; 8 producers give 8 * 20'000 = 160'000 jobs a round.
  const int64_t per_round = static_cast<int64_t>(producers) * jobs_per_producer;
  for (auto _ : state) {
    done = 0;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&] {
        for (int i = 0; i < jobs_per_producer; ++i) submit();
      });
    }
    // Joining only ends the submitting: queued jobs may still be running. The wait on the count
    // covers them, and it also keeps `done` and the job alive in the caller's frame until the last
    // job has used them.
    for (auto& thread : threads) thread.join();
    while (done.load(std::memory_order_acquire) < per_round) std::this_thread::yield();
  }
  state.SetItemsProcessed(state.iterations() * per_round);
}

void BM_task_manager_jobs(benchmark::State& state) {
  auto& m = manager();
  std::atomic<int64_t> done{0};
  const std::function<void()> job = [&done] { done.fetch_add(1, std::memory_order_release); };
  run_producers(state, [&] { m.enqueue("bench", job); }, done);
}
// Real time, because the jobs run on other threads and the benchmark thread's own CPU time would
// miss them.
BENCHMARK(BM_task_manager_jobs)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_reference_inline_jobs(benchmark::State& state) {
  std::atomic<int64_t> done{0};
  const std::function<void()> job = [&done] { done.fetch_add(1, std::memory_order_release); };
  // Each call copies the std::function first, so this row pays for a copy as well as the call.
  run_producers(state, [&] { std::function<void()> copy = job; copy(); }, done);
}
BENCHMARK(BM_reference_inline_jobs)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
