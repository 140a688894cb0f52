// Render passes on the frame harness: targets, load actions, bindings, uniform blocks, blending,
// the stencil limit, orientation, and the failures that must end a pass without drawing.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "system/backends/gl_pipeline_cache.h"
#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/gl_render_pass_vertices.h"
#include "system/passes/render_pass.h"
#include "tests/support/log_capture.h"
#include "tests/system_gl/gpu_pass_services.h"
#include "tests/system_gl/test_programs_glsl.h"

namespace {
using namespace kavo::system;
using kavo::test::gpu_pass_services;
namespace test_shaders = kavo::test::shaders;

// Half floats step by 1/2048 between 0.5 and 1 and by 1/1024 between 1 and 2, so this leaves room
// for rounding in the RGBA16F targets.
constexpr float tolerance = 1.0f / 1024.0f;

// Goes through the global shader_resources::ptr, so the tests call it only after gpu.start(). The
// caller releases the result.
shader make_shader(const char* name, const glsl_program_desc* program) {
  shader_desc request;
  request.name = name;
  request.sg_desc = program;
  return shader_resources::ptr->new_shader(request);
}

// Four packed floats, 16 bytes, handed to a pass by address and size as one whole uniform block.
struct vec4 {
  float v[4];
};

// Fills in only what the tests share. Load action, blending, stencil and viewport keep their
// defaults until a test sets them. The pass holds ids, not the handles, so the texture and shader
// must stay unreleased until it has run.
render_pass_desc pass_over(texture destination, shader program, const char* name) {
  render_pass_desc pass;
  pass.destination = destination.id;
  pass.shader = program.id;
  pass.vertex_descriptor = true;
  pass.name = name;
  return pass;
}

TEST(render_pass, clear_draw_then_load_and_blend_additively_keeps_the_source_upright) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  // 2x2 BGRA8: bytes B, G, R, A per texel; texel (0,0) first.
  const uint8_t texels[16] = {0, 0, 255, 255,  0, 255, 0, 128,  255, 0, 0, 64,  153, 102, 51, 255};
  texture_desc source_desc = kavo::test::target_desc(2, 2, texture::BGRA8);
  // This texture is only sampled, so the target setting of the shared descriptor is turned off and
  // texels are supplied instead.
  source_desc.render_target = false;
  source_desc.data = {const_cast<uint8_t*>(texels), sizeof texels};
  const texture source = gpu.resources->new_texture(source_desc);
  const texture target = gpu.resources->new_texture(kavo::test::target_desc(64, 32, texture::RGBA16F));
  const shader gain = make_shader("gain", test_shaders::gain_program_shader_desc());
  ASSERT_TRUE(source);
  ASSERT_TRUE(target);
  ASSERT_TRUE(gain);

  // The gains live outside the callback because the passes point at them and the callback runs
  // later, once per frame.
  const vec4 first_gain{{0.5f, 0, 0, 0}};
  const vec4 second_gain{{0.25f, 0, 0, 0}};
  gpu.set_draw([&](uint64_t) {
    render_pass_desc first = pass_over(target, gain, "clear_and_draw");
    first.load_action = render_pass_desc::load_clear;
    // The slot number is separate from the place in the array: entry 0 binds slot 3.
    first.textures[0] = {3, source.id};
    first.uniforms[0] = {&first_gain, sizeof first_gain};
    render_pass(first);

    render_pass_desc second = pass_over(target, gain, "load_and_add");
    // Keeping the first pass's pixels is what gives the blend something to add to; a clear here
    // would leave only the second term of the sums checked below.
    second.load_action = render_pass_desc::load_keep;
    second.blend = true;
    second.blend_mode = render_pass_desc::blend_additive;
    second.textures[0] = {3, source.id};
    second.uniforms[0] = {&second_gain, sizeof second_gain};
    render_pass(second);
  });
  // Taken as a starting value so that earlier builds don't count. The two passes differ in
  // blending, so each needs its own pipeline.
  const uint32_t builds_before = gl_pipeline_cache_statistics().builds;
  // The first pass clears, so the second frame ends with the same pixels as the first instead of
  // adding to them.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 2));
  EXPECT_EQ(gl_pipeline_cache_statistics().builds, builds_before + 2) << "one per pass state, none on the second frame";

  const std::vector<float> pixels = kavo::test::read_rgba(target, 64, 32);
  for (int y = 0; y < 32; y += 5) {
    for (int x = 0; x < 64; x += 7) {
      const uint8_t* texel = texels + 4 * ((y / 16) * 2 + x / 32);
      // Each source texel covers 32 x 16 target pixels with no mixing at the borders. Pixel (35,
      // 20) falls in column 1, row 1, so it reads texel 3 at byte 12. The next line swaps the BGRA
      // bytes into RGB order.
      const float rgb[3] = {texel[2] / 255.0f, texel[1] / 255.0f, texel[0] / 255.0f};
      const float alpha = texel[3] / 255.0f;
      const float* got = &pixels[4 * (y * 64 + x)];
      SCOPED_TRACE(::testing::Message() << "pixel " << x << "," << y);
      // The additive blend scales the source by its own alpha before adding. For the green texel,
      // alpha is 128 / 255 = 0.502, so green ends at 0.5 + 0.25 * 0.502 = 0.625.
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], rgb[c] * 0.5f + rgb[c] * 0.25f * alpha, tolerance);
      // The gain doesn't touch alpha: the first pass stores it and the second adds alpha times
      // alpha, about 0.502 + 0.252 = 0.754 for the green texel.
      EXPECT_NEAR(got[3], alpha + alpha * alpha, tolerance);
    }
  }
  // Row 0 of the target holds source row 0: texel (0,0) is pure red.
  EXPECT_NEAR(pixels[0], 1.0f * 0.5f + 0.25f, tolerance);
  // A flipped draw would put the blue texel of source row 1 here, giving about 0.56 instead of 0.
  EXPECT_NEAR(pixels[2], 0.0f, tolerance);

  gpu.shaders->release(gain);
  gpu.resources->release(source);
  gpu.resources->release(target);
}

TEST(render_pass, a_stencil_reference_of_2_lets_three_overlapping_draws_reach_each_pixel_at_most_twice) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  texture_desc desc = kavo::test::target_desc(64, 4, texture::RGBA16F);
  // The stencil limit needs somewhere to count, so this target gets a depth-stencil attachment as
  // well as its colour.
  desc.depth_stencil = true;
  const texture target = gpu.resources->new_texture(desc);
  const shader constant = make_shader("constant", test_shaders::constant_program_shader_desc());
  ASSERT_TRUE(target);
  ASSERT_TRUE(constant);
  // Alpha is 1, so the additive blend adds the full 0.25 for each draw that gets through and red
  // counts the draws.
  const vec4 quarter{{0.25f, 0.0f, 0.0f, 1.0f}};
  // Columns [0,32), [16,48) and [8,40): covered once, twice or three times.
  const float spans[3][2] = {{0, 32}, {16, 32}, {8, 32}};
  gpu.set_draw([&](uint64_t) {
    for (int i = 0; i < 3; ++i) {
      render_pass_desc pass = pass_over(target, constant, "stencil_limit");
      // Only the first pass clears. The later ones must keep both the colour and the stencil
      // counts, or the limit would start again with each pass.
      pass.load_action = i == 0 ? render_pass_desc::load_clear : render_pass_desc::load_keep;
      pass.stencil = true;
      pass.stencil_ref = 2;
      pass.blend = true;
      pass.blend_mode = render_pass_desc::blend_additive;
      // A span is a start and a width, not a start and an end: {16, 32} covers columns 16 to 47.
      pass.viewport[0] = spans[i][0];
      pass.viewport[2] = spans[i][1];
      pass.viewport[3] = 4.0f;
      pass.uniforms[0] = {&quarter, sizeof quarter};
      render_pass(pass);
    }
  });
  ASSERT_TRUE(run_harness_frame(gpu.harness));
  const std::vector<float> pixels = kavo::test::read_rgba(target, 64, 4);
  for (int x = 0; x < 64; ++x) {
    int covered = 0;
    for (const auto& span : spans) covered += (x >= span[0] && x < span[0] + span[1]) ? 1 : 0;
    SCOPED_TRACE(x);
    // Reads red in row 1. Column 20 lies in all three spans but expects 0.5, not 0.75; column 10
    // lies in two and expects 0.5; column 50 lies in none and expects 0.
    EXPECT_NEAR(pixels[4 * (64 + x)], 0.25f * std::min(covered, 2), tolerance);
  }
  gpu.shaders->release(constant);
  gpu.resources->release(target);
}

TEST(render_pass, passes_that_cannot_be_drawn_log_why_and_leave_the_target_alone) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const texture target = gpu.resources->new_texture(kavo::test::target_desc(4, 4, texture::RGBA16F));
  texture_desc source_desc = kavo::test::target_desc(2, 2, texture::RGBA8);
  const texture source = gpu.resources->new_texture(source_desc);
  const texture freed = gpu.resources->new_texture(source_desc);
  // Released at once, which leaves an id that is not zero but no longer names a live texture.
  gpu.resources->release(freed);
  const shader constant = make_shader("constant", test_shaders::constant_program_shader_desc());
  ASSERT_TRUE(target && source && constant);
  const vec4 one{{1.0f, 1.0f, 1.0f, 1.0f}};

  struct row {
    const char* what;
    // A plain function pointer is enough because the row lambdas capture nothing; the textures
    // they need come in as arguments.
    void (*change)(render_pass_desc&, texture source, texture freed);
    const char* error;
  };
  // Each row spoils one thing in a pass that is otherwise valid. In the row with the bad later
  // binding the first one is good, so all bindings have to be checked before anything is encoded.
  // The expected texts that stop at 'shd=' leave out the shader id, which isn't fixed.
  const row rows[] = {
      {"binding slot 12", [](render_pass_desc& p, texture s, texture) { p.textures[0] = {12, s.id}; },
       "render_pass_backend: invalid texture binding, pass='refused' shd="},
      {"binding to a released texture", [](render_pass_desc& p, texture, texture f) { p.textures[0] = {0, f.id}; },
       "render_pass_backend: invalid texture binding, pass='refused' shd="},
      {"a later binding is bad", [](render_pass_desc& p, texture s, texture) { p.textures[0] = {0, s.id}; p.textures[1] = {1, 0}; },
       "render_pass_backend: invalid texture binding, pass='refused' shd="},
      {"no destination", [](render_pass_desc& p, texture, texture) { p.destination = 0; },
       "render_pass_backend: missing destination texture desc for id=0"},
      {"no shader", [](render_pass_desc& p, texture, texture) { p.shader = 0; },
       "render_pass_backend: missing shader data, pass='refused' shd=0"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.what);
    kavo::test::log_capture log;
    gpu.set_draw([&](uint64_t) {
      render_pass_desc pass = pass_over(target, constant, "refused");
      pass.load_action = render_pass_desc::load_clear;
      // A red clear makes even a pass that clears but never draws visible in the pixel check
      // below.
      pass.clear_color[0] = 1.0f;
      pass.uniforms[0] = {&one, sizeof one};
      // Applied last so that it overrides the valid settings above.
      r.change(pass, source, freed);
      render_pass(pass);
    });
    ASSERT_TRUE(run_harness_frame(gpu.harness));
    EXPECT_EQ(log.count(r.error), 1u) << log.text();
    const std::vector<float> pixels = kavo::test::read_rgba(target, 4, 4);
    // The target is shared by all rows and never reset, so one clear that slips through also fails
    // the rows after it.
    EXPECT_EQ(pixels[0], 0.0f) << "nothing was encoded, not even the clear";
  }

  kavo::test::log_capture log;
  render_pass_desc outside = pass_over(target, constant, "outside_a_frame");
  // Called directly rather than from the draw callback, so no frame is open and there is no
  // command buffer to record into.
  render_pass(outside);
  EXPECT_EQ(log.count("render_pass_backend: no command buffer, pass='outside_a_frame'"), 1u);
  gpu.shaders->release(constant);
  gpu.resources->release(source);
  gpu.resources->release(target);
}

TEST(render_pass, a_pipeline_that_does_not_link_is_logged_once_and_draws_nothing) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const texture target = gpu.resources->new_texture(kavo::test::target_desc(4, 4, texture::RGBA8));
  const shader mismatched = make_shader("mismatched", test_shaders::mismatched_program_shader_desc());
  ASSERT_TRUE(mismatched) << "both stages compile; only linking fails";
  // Starts after the shader has been made, so only messages from the passes are counted.
  kavo::test::log_capture log;
  gpu.set_draw([&](uint64_t) { render_pass(pass_over(target, mismatched, "mismatched_pass")); });
  // The same pass is tried in three frames but may log once, so the failure has to be remembered
  // rather than reported again on each attempt.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 3));
  EXPECT_EQ(log.count("render_pass_backend: pipeline creation failed, pass='mismatched_pass'"), 1u) << log.text();
  gpu.shaders->release(mismatched);
  gpu.resources->release(target);
}

TEST(render_pass, with_every_vertex_slot_held_a_pass_draws_from_its_own_buffer_and_no_slot_comes_back_twice) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  const texture target = gpu.resources->new_texture(kavo::test::target_desc(1, 1, texture::RGBA16F));
  const shader constant = make_shader("constant", test_shaders::constant_program_shader_desc());
  ASSERT_TRUE(target && constant);
  // Two more than there are slots, so the last two passes find none free and must use buffers of
  // their own.
  constexpr int passes = gl_vertex_state::slot_count + 2;
  // A power of two, so the running sum in half floats has no rounding error while it stays at or
  // below 1, and red counts the passes.
  const vec4 step{{1.0f / 2048.0f, 0.0f, 0.0f, 1.0f}};
  kavo::test::log_capture log;
  bool drawn = false;
  gpu.set_draw([&](uint64_t) {
    // Only the first frame draws. The later frames run empty, so they give slots back without
    // taking new ones.
    if (drawn) return;
    drawn = true;
    for (int i = 0; i < passes; ++i) {
      render_pass_desc pass = pass_over(target, constant, "many");
      pass.load_action = i == 0 ? render_pass_desc::load_clear : render_pass_desc::load_keep;
      pass.blend = true;
      pass.blend_mode = render_pass_desc::blend_additive;
      pass.uniforms[0] = {&step, sizeof step};
      render_pass(pass);
    }
  });
  ASSERT_TRUE(run_harness_frame(gpu.harness));
  // The slots stay taken after the frame has run, because they are given back only in later
  // frames.
  EXPECT_EQ(free_vertex_slots(), 0u);
  EXPECT_EQ(log.count("vertex slots in use"), 1u) << "logged once, not per pass";
  ASSERT_TRUE(run_harness_frames(gpu.harness, 4));
  // More free slots than slot_count would mean that one was returned twice and could be handed to
  // two passes at once.
  EXPECT_EQ(free_vertex_slots(), gl_vertex_state::slot_count) << "every slot back, none twice";

  const std::vector<float> pixels = kavo::test::read_rgba(target, 1, 1);
  EXPECT_NEAR(pixels[0], passes / 2048.0f, tolerance) << "every pass drew, the one-off ones included";
  gpu.shaders->release(constant);
  gpu.resources->release(target);
}

TEST(render_pass, uniforms_of_passes_in_flight_keep_their_bytes_while_the_ring_wraps_and_grows) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  gl_render_pass_objects* objects = render_pass_objects();
  ASSERT_NE(objects, nullptr);
  // The existing ring is dropped first so that the next one is created with the small first
  // capacity set below.
  release_uniform_ring(objects->uniforms);
  objects->uniforms.first_capacity = 256;  // a few blocks, so frames wrap it and some outgrow it
  const texture target = gpu.resources->new_texture(kavo::test::target_desc(1, 1, texture::RGBA32F));
  const shader constant = make_shader("constant", test_shaders::constant_program_shader_desc());
  ASSERT_TRUE(target && constant);
  int passes = 0;
  std::vector<vec4> values;
  gpu.set_draw([&](uint64_t) {
    // Resized once before the loop, because each pass keeps a pointer into the vector and growing
    // it midway would move the values.
    values.resize(static_cast<size_t>(passes));
    for (int i = 0; i < passes; ++i) {
      // Each pass gets a different value, so a block overwritten before its draw changes the sum.
      // Three passes give (1 + 2 + 3) / 64 = 0.09375.
      values[static_cast<size_t>(i)] = vec4{{static_cast<float>(i + 1) / 64.0f, 0.0f, 0.0f, 1.0f}};
      render_pass_desc pass = pass_over(target, constant, "summed");
      pass.load_action = i == 0 ? render_pass_desc::load_clear : render_pass_desc::load_keep;
      pass.blend = true;
      pass.blend_mode = render_pass_desc::blend_additive;
      pass.uniforms[0] = {&values[static_cast<size_t>(i)], sizeof(vec4)};
      render_pass(pass);
    }
  });
  const uint64_t first_ring = 256;
  // Small and large frames alternate, so the ring is also used for short frames after it has
  // grown. The callback reads the count through its reference to passes.
  for (const int count : {3, 9, 2, 40, 5, 120, 7}) {
    passes = count;
    ASSERT_TRUE(run_harness_frame(gpu.harness));
    const std::vector<float> pixels = kavo::test::read_rgba(target, 1, 1);
    // Sums of 64ths are exact in the 32-bit float target, up to 7260 / 64 = 113.4375 for 120
    // passes, so no wider tolerance is needed.
    EXPECT_FLOAT_EQ(pixels[0], static_cast<float>(count * (count + 1) / 2) / 64.0f) << count << " passes";
  }
  // 120 blocks of 16 bytes take 1920 bytes, well over 256 even before any alignment padding.
  EXPECT_GT(objects->uniforms.capacity, first_ring) << "the frame of 120 passes outgrew the ring";
  gpu.shaders->release(constant);
  gpu.resources->release(target);
}

}  // namespace
