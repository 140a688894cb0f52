// Memory-pool take and give back of 1080p frame ranges in the steady state, next to what a frame costs
// without the pool (a fresh zeroed buffer, a bare malloc and free). allocs_per_pair counts the calls of
// operator new inside the measured loop: the pool's steady state must show 0.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "system/memory/memory_pool.h"

namespace {
std::atomic<uint64_t> g_news{0};
}  // namespace

// gcc takes the replaced pair for a mismatch when it inlines std::free into the sized delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t size) {
  g_news.fetch_add(1, std::memory_order_relaxed);
  if (void* block = std::malloc(size != 0 ? size : 1)) return block;
  throw std::bad_alloc();
}
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, size_t) noexcept { std::free(block); }
#pragma GCC diagnostic pop

namespace {
using kavo::system::memory_pool;
using kavo::system::range;

constexpr size_t frame_bytes = 8'294'400;

memory_pool& pool() {
  static memory_pool* instance = [] {
    auto* p = new memory_pool;
    p->init();
    return p;
  }();
  return *instance;
}

void report_allocations(benchmark::State& state, uint64_t news_before) {
  state.counters["allocs_per_pair"] = benchmark::Counter(
      static_cast<double>(g_news.load() - news_before), benchmark::Counter::kAvgIterations);
  state.counters["grows"] = static_cast<double>(pool().grow_count.load());
}

void BM_pool_take_give_back(benchmark::State& state) {
  auto& p = pool();
  p.give_back(p.alloc(frame_bytes, "warm-up"));
  const uint64_t news_before = g_news.load();
  for (auto _ : state) {
    range r = p.alloc(frame_bytes, "frame");
    benchmark::DoNotOptimize(r.data);
    p.give_back(r);
  }
  if (state.thread_index() == 0) report_allocations(state, news_before);
}
BENCHMARK(BM_pool_take_give_back)->Threads(1)->Threads(2)->UseRealTime();

void BM_reference_zeroed_vector_per_frame(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<uint8_t> frame(frame_bytes);
    benchmark::DoNotOptimize(frame.data());
  }
}
BENCHMARK(BM_reference_zeroed_vector_per_frame);

void BM_reference_malloc_free(benchmark::State& state) {
  for (auto _ : state) {
    void* block = std::malloc(frame_bytes + 8);
    benchmark::DoNotOptimize(block);
    std::free(block);
  }
}
BENCHMARK(BM_reference_malloc_free);

}  // namespace

BENCHMARK_MAIN();
