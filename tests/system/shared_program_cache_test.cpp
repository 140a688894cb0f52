// The shared program cache with a stub build step: one build per key under concurrent requests,
// reference counts, failed builds, a full pool, and the keys that tell programs apart.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <semaphore>
#include <thread>
#include <vector>

#include "system/shaders/shader_cache_key.h"
#include "system/shaders/shader_resources.h"
#include "system/shaders/shared_program_cache.h"
#include "tests/support/log_capture.h"

namespace {
using namespace kavo::system;

// The store callback in stub_cache writes only object. The tests read refs, which the cache keeps,
// to see how many holders share a program.
struct stub_record {
  int object = 0;  // what the stub build made
  kavo::fbstring cache_key;
  int32_t refs = 0;
  bool cached = false;
};

// The log assertions below rely on these formats: key a with a count of 2 turns the first into
// "stub hit 'a' refs=2".
constexpr shared_program_cache_texts stub_texts = {"stub hit '{}' refs={}", "stub store '{}'", "Released {} stubs",
                                                   "stub pool full for '{}'"};

// N is the number of pool slots, so N different keys fill the cache. The counters are atomic
// because several tests call request from more than one thread.
template <uint32_t N>
struct stub_cache {
  shared_program_cache<shader, stub_record, N> cache{stub_texts};
  std::atomic<int> builds{0};
  std::atomic<int> discards{0};
  std::atomic<int> frees{0};

  // Passes acquire the key, its text, the build, a step that puts the built object in its record,
  // and a step that counts a build given back. A build reports failure with an empty optional.
  template <class Build>
  shader request(const kavo::fbstring& key, Build&& build) {
    return cache.acquire(
        key, key.c_str(), build, [](stub_record& record, int& object) { record.object = object; },
        [this](int&) { ++discards; });
  }
  // Builds at once and succeeds. The incremented counter doubles as the built object, so the first
  // build yields 1 and the next 2.
  shader request(const kavo::fbstring& key) {
    return request(key, [this]() -> std::optional<int> { return ++builds; });
  }
  void release(shader s) {
    cache.release(s, [this](stub_record&) { ++frees; });
  }
};

TEST(shared_program_cache, eight_threads_requesting_one_new_program_build_it_once_and_share_it) {
  stub_cache<8> stub;
  // Starts closed, so the first build stays in progress while the other threads ask for the same
  // key.
  std::binary_semaphore gate(0);
  std::latch arrived(8);
  // Sized before the threads start: each thread writes its own element and the vector never
  // reallocates, so no lock is needed.
  std::vector<shader> handles(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      arrived.count_down();
      handles[i] = stub.request("program", [&]() -> std::optional<int> {
        // Held until every requester has had time to arrive: a second build would show now.
        gate.acquire();
        return ++stub.builds;
      });
    });
  }
  arrived.wait();
  // The latch only shows that every thread is about to call request. The pause gives them time to
  // get inside it while the build is held.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // One release lets one build through. A second build would stay blocked in acquire and the joins
  // would not return.
  gate.release();
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(stub.builds.load(), 1);
  for (const shader handle : handles) EXPECT_EQ(handle, handles[0]);
  ASSERT_NE(stub.cache.get(handles[0]), nullptr);
  // Every requester holds one reference, the one that built included, so eight requests give 8 on
  // a single live program.
  EXPECT_EQ(stub.cache.get(handles[0])->refs, 8);
  EXPECT_EQ(stub.cache.live_count(), 1u);
}

TEST(shared_program_cache, holders_share_until_the_last_release_and_a_later_request_builds_again) {
  stub_cache<8> stub;
  kavo::test::log_capture log;
  const shader first = stub.request("a");
  const shader second = stub.request("a");
  ASSERT_TRUE(first);
  EXPECT_EQ(first, second);
  EXPECT_TRUE(log.contains("stub hit 'a' refs=2"));
  EXPECT_NE(stub.request("b"), first) << "another key is another program";

  stub.release(first);
  EXPECT_NE(stub.cache.get(first), nullptr) << "one holder left";
  EXPECT_EQ(stub.frees.load(), 0);
  stub.release(second);
  // The handle's value is unchanged, but get answers null once the last reference is gone.
  EXPECT_EQ(stub.cache.get(first), nullptr);
  EXPECT_EQ(stub.frees.load(), 1);
  stub.release(second);  // stale: ignored
  EXPECT_EQ(stub.frees.load(), 1);

  // Two builds so far, a and b. Requesting a again must make it three, because its last release
  // removed it from the cache.
  const int builds = stub.builds.load();
  EXPECT_TRUE(stub.request("a"));
  EXPECT_EQ(stub.builds.load(), builds + 1);
  EXPECT_EQ(log.count("stub store 'a'"), 2u);
}

TEST(shared_program_cache, a_failed_build_caches_nothing_and_its_waiters_try_for_themselves) {
  stub_cache<8> stub;
  std::atomic<int> attempts{0};
  std::binary_semaphore gate(0);
  // Only the first attempt blocks. Later ones fail at once, so the waiter's own attempt needs no
  // second release.
  auto failing = [&]() -> std::optional<int> {
    if (++attempts == 1) gate.acquire();
    return std::nullopt;
  };
  std::thread builder([&] { EXPECT_FALSE(stub.request("broken", failing)); });
  while (attempts.load() == 0) std::this_thread::yield();
  std::thread waiter([&] { EXPECT_FALSE(stub.request("broken", failing)); });
  // Gives the waiter time to block behind the running build. If it came late it would still build
  // once itself, so the count of 2 does not depend on this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.release();
  builder.join();
  waiter.join();
  EXPECT_EQ(attempts.load(), 2) << "the waiter built after the failure, once";
  EXPECT_EQ(stub.cache.cached_count(), 0u);
  EXPECT_EQ(stub.cache.live_count(), 0u);
}

TEST(shared_program_cache, a_full_pool_after_a_build_gives_back_the_build_wakes_waiters_and_returns_0) {
  stub_cache<2> stub;
  kavo::test::log_capture log;
  const shader a = stub.request("a");
  ASSERT_TRUE(a);
  // Fills the second and last slot, so any new key finds the pool full only after its build has
  // run.
  ASSERT_TRUE(stub.request("b"));

  std::binary_semaphore gate(0);
  std::atomic<int> started{0};
  auto gated = [&]() -> std::optional<int> {
    if (++started == 1) gate.acquire();
    return ++stub.builds;
  };
  // Both start non-zero, so the checks for an empty handle below can pass only if request really
  // returned one.
  shader from_builder{1};
  shader from_waiter{1};
  std::thread builder([&] { from_builder = stub.request("c", gated); });
  while (started.load() == 0) std::this_thread::yield();
  std::thread waiter([&] { from_waiter = stub.request("c", gated); });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.release();
  builder.join();
  waiter.join();  // a lost wake-up or a building key left behind would hang here

  EXPECT_FALSE(from_builder);
  EXPECT_FALSE(from_waiter);
  // The builder's object finds no slot and is discarded. The waiter then wakes, builds its own and
  // loses it the same way: two discards and two log lines.
  EXPECT_EQ(stub.discards.load(), 2) << "every build that found no slot was given back";
  EXPECT_EQ(log.count("stub pool full for 'c'"), 2u);

  // This was the only reference to a, so its slot becomes free for c.
  stub.release(a);
  EXPECT_TRUE(stub.request("c")) << "the key is buildable once a slot is free";
}

TEST(shared_program_cache, release_all_frees_every_live_program_and_says_so_only_when_there_were_some) {
  stub_cache<8> stub;
  kavo::test::log_capture log;
  // Nothing is live yet, so this call must leave the log without a "Released" line.
  stub.cache.release_all([&](stub_record&) { ++stub.frees; });
  EXPECT_FALSE(log.contains("Released"));
  stub.request("a");
  stub.request("b");
  stub.cache.release_all([&](stub_record&) { ++stub.frees; });
  EXPECT_EQ(stub.frees.load(), 2);
  EXPECT_TRUE(log.contains("Released 2 stubs"));
  EXPECT_EQ(stub.cache.cached_count(), 0u);
}

glsl_program_desc g_program;
// Receives a copy of g_program's contents in the key test, so the two differ only by address.
glsl_program_desc g_equal_program;

// Copies the define pointers into the request in order. They are not duplicated, so the strings
// must outlive the request; the callers pass literals.
shader_desc request_with(std::initializer_list<const char*> defines, const glsl_program_desc* program = &g_program) {
  shader_desc request;
  request.name = "test";
  request.sg_desc = program;
  int i = 0;
  for (const char* define : defines) request.defines[i++] = define;
  return request;
}

TEST(shader_cache_key, keys_tell_programs_apart_by_defines_sources_and_description_address) {
  g_program.vertex.source = "vertex";
  g_program.fragment.source = "fragment";
  g_equal_program = g_program;
  // The reference key. Each row below differs from this request in one respect and states whether
  // the key may still be equal.
  const auto base = make_shader_cache_key(request_with({"A", "1"}));
  struct row {
    const char* what;
    shader_desc request;
    bool same;
  };
  const row rows[] = {
      {"same description and defines", request_with({"A", "1"}), true},
      {"a define's value differs", request_with({"A", "2"}), false},
      {"one define fewer", request_with({"A"}), false},
      {"equal contents at another address", request_with({"A", "1"}, &g_equal_program), false},
      {"a null ends the list: the third string is not a define", request_with({"A", "1", nullptr, "B"}), true},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    EXPECT_EQ(make_shader_cache_key(r.request) == base, r.same);
  }
  // Counting stops at the first null, so C after it is not counted.
  EXPECT_EQ(define_count(request_with({"A", nullptr, "C"}).defines), 1);
}

TEST(shader_resources, a_request_without_a_description_is_refused_with_its_name) {
  shader_resources shaders;
  kavo::test::log_capture log;
  // sg_desc is left unset, and that alone must make new_shader return an empty handle and log the
  // request's name.
  shader_desc request;
  request.name = "nameless";
  EXPECT_FALSE(shaders.new_shader(request));
  EXPECT_TRUE(log.contains("resource_system::new_shader: missing sokol shader desc for 'nameless'"));
}

}  // namespace
