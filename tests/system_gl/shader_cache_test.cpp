// Shaders on GL through the shared cache: hits share one program, defines make new ones, a rebuild
// after release compiles nothing, concurrent requesters on their own contexts build once, and a
// broken source fails with the compiler's words in the log.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <latch>
#include <thread>
#include <vector>

#include "system/backends/gl_program_cache.h"
#include "system/backends/gl_thread_context.h"
#include "tests/support/log_capture.h"
#include "tests/system_gl/gpu_pass_services.h"
#include "tests/system_gl/test_programs_glsl.h"

namespace {
using namespace kavo::system;
using kavo::test::gpu_pass_services;
namespace test_shaders = kavo::test::shaders;

// Requests for one small gain program go through `gpu.shaders`, and their effect is read at two
// levels: the handles and reference counts of the shared cache, and the hit and miss counters of
// the GL program cache underneath. The helper below varies only the SCALE define, so its requests
// differ just in their scale strings. Counters are compared with a snapshot taken earlier in the
// same test, so their starting value does not matter. Each successful request holds a reference,
// which the tests give back with release.
shader_desc gain_request(const char* scale) {
  shader_desc request;
  request.name = "gain";
  request.sg_desc = test_shaders::gain_program_shader_desc();
  // A define takes two neighbouring entries, name then value. With a null scale neither is set
  // here, and the fragment source falls back to its own SCALE of 1.0.
  if (scale != nullptr) {
    request.defines[0] = "SCALE";
    request.defines[1] = scale;
  }
  return request;
}

TEST(shader_cache, equal_requests_share_one_program_a_define_makes_another_and_a_rebuild_compiles_nothing) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  kavo::test::log_capture log;
  const gl_program_cache_stats start = gl_program_cache_statistics();

  const shader first = gpu.shaders->new_shader(gain_request("2.0"));
  ASSERT_TRUE(first);
  const gl_program_cache_stats built = gl_program_cache_statistics();
  EXPECT_EQ(built.library_misses, start.library_misses + 2) << "two stages compiled";
  EXPECT_EQ(built.function_misses, start.function_misses + 2);

  const shader again = gpu.shaders->new_shader(gain_request("2.0"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(gpu.shaders->get_shader_data(first)->refs, 2);
  EXPECT_TRUE(log.contains("shared shader cache hit 'gain' refs=2"));
  const gl_program_cache_stats hit = gl_program_cache_statistics();
  EXPECT_EQ(hit.library_misses, built.library_misses) << "a hit compiles nothing";
  EXPECT_EQ(hit.library_hits, built.library_hits) << "a hit does not even reach the backend";

  // Only the value of the define changes, from 2.0 to 3.0. The vertex source never mentions SCALE,
  // yet the misses go up by two and not by one.
  const shader other = gpu.shaders->new_shader(gain_request("3.0"));
  ASSERT_TRUE(other);
  EXPECT_NE(other, first);
  const gl_program_cache_stats defined = gl_program_cache_statistics();
  EXPECT_EQ(defined.library_misses, hit.library_misses + 2) << "the defines go to both stages";

  gpu.shaders->release(first);
  gpu.shaders->release(again);
  EXPECT_EQ(gpu.shaders->get_shader_data(first), nullptr);
  // Both references are gone and the slot with them, so this request has to reach the backend,
  // which still holds the two compiled stages of the first build.
  const shader rebuilt = gpu.shaders->new_shader(gain_request("2.0"));
  ASSERT_TRUE(rebuilt);
  const gl_program_cache_stats after = gl_program_cache_statistics();
  EXPECT_EQ(after.library_misses, defined.library_misses) << "compiled objects outlive the shader";
  EXPECT_EQ(after.library_hits, defined.library_hits + 2);
  EXPECT_EQ(after.function_hits, defined.function_hits + 2);
  // The stores come from the first 2.0 build, the 3.0 build and the rebuild; the request that hit
  // stored nothing.
  EXPECT_EQ(log.count("shared shader cache store 'gain'"), 3u);

  gpu.shaders->release(rebuilt);
  gpu.shaders->release(other);
  system_release_backend();
  EXPECT_TRUE(log.contains("OpenGL backend cache stats: lib hits="));
  EXPECT_EQ(gl_program_cache_statistics().library_misses, 0u) << "counters start again";
}

TEST(shader_cache, eight_threads_requesting_the_same_new_shader_build_it_once) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  std::vector<gl_context*> contexts;
  for (int i = 0; i < 8; ++i) {
    contexts.push_back(gpu.harness.provider->create_shared_context("shader_requester"));
    ASSERT_NE(contexts.back(), nullptr);
  }
  const gl_program_cache_stats start = gl_program_cache_statistics();
  std::vector<shader> handles(8);
  // Lets no thread ask before all eight have bound their contexts, so the requests overlap instead
  // of the first finishing while others still start.
  std::latch ready(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    // `i` is copied because the loop goes on changing it; the rest is captured by reference and
    // outlives the threads, which are joined below. A thread writes only its own element of
    // `handles`, so no lock is needed.
    threads.emplace_back([&, i] {
      gl_bind_thread_context(*gpu.harness.provider, contexts[i]);
      ready.arrive_and_wait();
      handles[i] = gpu.shaders->new_shader(gain_request("4.0"));
      glFinish();
      gl_unbind_thread_context(*gpu.harness.provider);
    });
  }
  for (auto& thread : threads) thread.join();
  // The joined threads have unbound their contexts, so none of them is still in use by a requester
  // when it is destroyed.
  for (gl_context* context : contexts) gpu.harness.provider->destroy_context(context);

  ASSERT_TRUE(handles[0]);
  for (const shader handle : handles) EXPECT_EQ(handle, handles[0]);
  EXPECT_EQ(gpu.shaders->get_shader_data(handles[0])->refs, 8);
  const gl_program_cache_stats after = gl_program_cache_statistics();
  EXPECT_EQ(after.library_misses, start.library_misses + 2) << "one build";
  EXPECT_EQ(after.library_hits, start.library_hits) << "the others waited instead of asking the backend";
  for (const shader handle : handles) gpu.shaders->release(handle);
  EXPECT_EQ(gpu.shaders->get_shader_data(handles[0]), nullptr);
}

TEST(shader_cache, a_broken_source_fails_with_the_compilers_message_and_a_0_handle) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  gpu.gl_reports_expected = true;
  kavo::test::log_capture log;
  // Counts the log lines that carry the compiler's message. Lines beginning with "GL debug" are
  // left out, so the same error arriving by that route as well is not counted twice.
  const auto compiler_lines = [&] {
    size_t count = 0;
    for (const auto& line : log.lines()) {
      if (line.rfind("GL debug", 0) != 0 && line.find("`undeclared_gain' undeclared") != std::string::npos) ++count;
    }
    return count;
  };
  shader_desc request;
  request.name = "broken";
  request.sg_desc = test_shaders::broken_program_shader_desc();
  EXPECT_FALSE(gpu.shaders->new_shader(request));
  EXPECT_EQ(compiler_lines(), 1u) << log.text();
  EXPECT_FALSE(log.contains("shared shader cache store"));
  EXPECT_FALSE(gpu.shaders->new_shader(request)) << "nothing was cached: the second request fails the same way";
  EXPECT_EQ(compiler_lines(), 2u);
}

TEST(shader_cache, descriptions_the_backend_cannot_build_fail_without_a_slot) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  kavo::test::log_capture log;
  struct row {
    const char* what;
    glsl_program_desc program;
    const char* error;  // null: fails without a message
  };
  glsl_program_desc vertex_only;
  vertex_only.vertex.source = test_shaders::quad_vertex_glsl;
  // This copy gains a fragment stage and is wrong only in its entry name; null_entry is in turn a
  // copy of it and differs in that name alone.
  glsl_program_desc bad_entry = vertex_only;
  bad_entry.fragment.source = test_shaders::constant_fragment_glsl;
  bad_entry.fragment.entry = "main0";
  glsl_program_desc null_entry = bad_entry;
  null_entry.fragment.entry = nullptr;
  static const uint8_t bytes[4] = {1, 2, 3, 4};
  glsl_program_desc bytecode;
  bytecode.vertex = {nullptr, bytes, sizeof bytes, "main"};
  bytecode.fragment = {nullptr, bytes, sizeof bytes, "main"};
  const row rows[] = {
      {"one stage only", vertex_only, nullptr},
      {"an entry other than main", bad_entry, "fragment shader entry function not found"},
      {"a null entry", null_entry, "fragment shader entry function not found"},
      {"compiled bytecode", bytecode, "compiled libraries are not supported"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    // A capture per row, so that a message logged for one row cannot satisfy the check of another.
    kavo::test::log_capture rows_log;
    shader_desc request;
    request.name = r.what;
    request.sg_desc = &r.program;
    EXPECT_FALSE(gpu.shaders->new_shader(request));
    if (r.error != nullptr) {
      EXPECT_TRUE(rows_log.contains(r.error)) << rows_log.text();
    }
  }
}

}  // namespace
