// The GPU system's start-up and release on a headless device, played with the frame harness as the
// shell plays its frames: init, init_deferred at the first frame, frames, release; twice in a process.
// This program starts and shuts down the process logger itself, so it shares no logger with others.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <optional>
#include <vector>

#include "core/log/logger.h"
#include "system/buffers/gfx_buffer_pool.h"
#include "system/compute/compute_resources.h"
#include "system/copies/texture_readback.h"
#include "system/gpu/render_system.h"
#include "system/harness/frame_harness.h"
#include "system/gpu/system_globals.h"
#include "system/luts/half_float.h"
#include "system/luts/lut_resources.h"
#include "system/passes/builtin_pass_descs.h"
#include "system/memory/memory_pool.h"
#include "system/passes/render_pass.h"
#include "system/resources/resource_system.h"
#include "system/resources/texture_pool.h"
#include "system/shaders/shader_resources.h"
#include "system/system_init.h"
#include "system/tasks/task_manager.h"
#include "system/tasks/task_scheduler.h"
#include "system/transfers/async_resources.h"
#include "system/transfers/gfx_processor.h"
#include "system/transfers/texture_downloader.h"
#include "system/transfers/texture_uploader.h"
#include "system/transfers/texture_transfer_stats.h"
#include "tests/support/temp_dir.h"
#include "tests/system_gl/test_programs_glsl.h"
#include "tests/system_start/started_system.h"

namespace {
using namespace kavo::system;

// Half floats of 0.5, 0.25, 1 and 1.
constexpr uint16_t cleared_pixel[4] = {0x3800, 0x3400, 0x3C00, 0x3C00};

// Run after stop(), while the started_system still exists, so a service pointer that release()
// left set fails the test here instead of dangling into the next start.
void expect_every_pointer_null() {
  EXPECT_EQ(resource_system::ptr, nullptr);
  EXPECT_EQ(texture_pool::ptr, nullptr);
  EXPECT_EQ(render_system::ptr, nullptr);
  EXPECT_EQ(task_manager::ptr, nullptr);
  EXPECT_EQ(task_scheduler::ptr, nullptr);
  EXPECT_EQ(memory_pool::ptr, nullptr);
  EXPECT_EQ(gfx_buffer_pool::ptr, nullptr);
  EXPECT_EQ(gfx_processor::ptr, nullptr);
  EXPECT_EQ(texture_uploader::ptr, nullptr);
  EXPECT_EQ(texture_downloader::ptr, nullptr);
  EXPECT_EQ(texture_transfers::ptr, nullptr);
  EXPECT_EQ(shader_resources::ptr, nullptr);
  EXPECT_EQ(compute_resources::ptr, nullptr);
  EXPECT_EQ(lut_resources::ptr, nullptr);
}

// Both built-in texture handles must test false after release, or the next round would begin with
// an id that belongs to the system already gone.
void expect_no_texture_made() {
  EXPECT_FALSE(texture::empty_2d);
  EXPECT_FALSE(texture::empty_3d);
}

// The service pointers of a module that shares this process's GPU system: they start out null in a
// module of its own, and the table handed over is all it gets. Restored afterwards.
class module_view {
 public:
  // The order matters: each pointer is saved and nulled before the table is applied, so whatever
  // is non-null afterwards came from the table. The caller must fetch the table first, as the test
  // does by passing get_system_api() as the argument, which is evaluated before this body runs.
  explicit module_view(const system_api& table) {
    for_each_pointer([](auto*& pointer, auto*& saved) {
      saved = pointer;
      pointer = nullptr;
    });
    set_globals_context(table);
  }
  // Overwrites whatever the table put in place with the saved values. The view has to end before
  // the system is released, or it would write back pointers to services that are gone.
  ~module_view() {
    for_each_pointer([](auto*& pointer, auto*& saved) { pointer = saved; });
  }

 private:
  // One list serves both saving and restoring, so the two cannot drift apart. The visitor takes
  // both pointers by reference and deduces their type for each pair. A service added to the table
  // needs a line and a member here; without them the module would still see the process's own
  // pointer, and the test would pass even if the table lacked it.
  template <class Visit>
  void for_each_pointer(Visit visit) {
    visit(resource_system::ptr, m_resources);
    visit(render_system::ptr, m_renderer);
    visit(task_manager::ptr, m_tasks);
    visit(task_scheduler::ptr, m_scheduler);
    visit(memory_pool::ptr, m_memory);
    visit(texture_pool::ptr, m_textures);
    visit(texture_transfers::ptr, m_transfers);
    visit(gfx_processor::ptr, m_processor);
    visit(shader_resources::ptr, m_shaders);
    visit(compute_resources::ptr, m_computes);
    visit(lut_resources::ptr, m_luts);
    // The current globals context is swapped along with the services, so the view does not start
    // out with the process's context either.
    visit(g_current_globals, m_globals);
  }

  resource_system* m_resources = nullptr;
  render_system* m_renderer = nullptr;
  task_manager* m_tasks = nullptr;
  task_scheduler* m_scheduler = nullptr;
  memory_pool* m_memory = nullptr;
  texture_pool* m_textures = nullptr;
  texture_transfers::transfer_api* m_transfers = nullptr;
  gfx_processor* m_processor = nullptr;
  shader_resources* m_shaders = nullptr;
  compute_resources* m_computes = nullptr;
  lut_resources* m_luts = nullptr;
  system_globals_context* m_globals = nullptr;
};

// Each search resumes one character after the last hit, so overlapping matches count separately:
// "aa" occurs twice in "aaa". An empty part would match at every position, giving text.size() + 1.
size_t count_of(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

// The clear and the readback request are both made in frame 2 and the data must arrive in frame 5,
// which is the third frame after it.
TEST(system_start, a_cleared_1080p_half_float_target_is_read_back_in_the_third_frame_after_the_request) {
  // Declared before gpu, as are the target and the frame number: locals are destroyed in reverse
  // order, so the system stops before the memory that its readback writes to goes away. Four half
  // floats for each pixel make 16,588,800 bytes.
  std::vector<uint16_t> out(1920 * 1080 * 4, 0);
  texture target;
  std::optional<uint64_t> delivered_in;
  kavo::test::started_system gpu;
  ASSERT_TRUE(gpu.start([&](uint64_t frame) {
    // Frame 1 starts the deferred services just before it calls this function, and the target is
    // created between start() and the first frame, so both exist by frame 2.
    if (frame != 2) return;
    render_pass_desc clear;
    clear.destination = target.id;
    clear.shader = render_system::ptr->convert_shader.id;
    clear.load_action = render_pass_desc::load_clear;
    // The clear values are powers of two, which a half float holds exactly (0.5 is 0x3800, 0.25 is
    // 0x3400), so the check below can ask for equality rather than a tolerance.
    clear.clear_color[0] = 0.5f;
    clear.clear_color[1] = 0.25f;
    clear.clear_color[2] = 1.0f;
    clear.clear_color[3] = 1.0f;
    clear.vertex_layout = render_pass_desc::no_vertices;
    clear.name = "clear";
    render_system::ptr->render_pass(clear);
    // The callback records the harness's frame number at the moment of delivery, not that of the
    // request.
    download_texture_data(target, {out.data(), out.size() * sizeof(uint16_t)},
                          [&](range) { delivered_in = gpu.harness.frame_number; });
  }));
  // start() has only run init so far; init_deferred waits for the first frame, so the processor
  // must still be missing here.
  EXPECT_FALSE(is_deferred_init_done()) << "the GPU threads start at the first frame";
  EXPECT_EQ(gfx_processor::ptr, nullptr);
  EXPECT_EQ(texture_pool::ptr->total_count.load(), 0u) << "the pool starts empty";

  texture_desc desc;
  desc.width = 1920;
  desc.height = 1080;
  desc.pixel_format = texture::RGBA16F;
  desc.render_target = true;
  desc.double_buffered = false;
  // Textures can only be made once start() has set the resource system's pointer. The draw
  // function captured the handle by reference and so sees this value in frame 2.
  target = resource_system::ptr->new_texture(desc);
  ASSERT_TRUE(target);

  // Five is the fewest frames that can pass: a request in frame 2 plus three frames of delay.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 5));
  EXPECT_TRUE(is_deferred_init_done());
  EXPECT_NE(gfx_processor::ptr, nullptr);
  EXPECT_NE(texture_uploader::ptr, nullptr);
  EXPECT_NE(texture_downloader::ptr, nullptr);
  EXPECT_TRUE(is_compute_available());
  ASSERT_TRUE(delivered_in.has_value());
  EXPECT_EQ(*delivered_in, 5u);
  size_t wrong = 0;
  // Mismatches are summed and checked once, since an expectation for each of the 8,294,400
  // components would be slow and could flood the output. The index modulo 4 selects the channel.
  for (size_t i = 0; i < out.size(); ++i) wrong += out[i] != cleared_pixel[i % 4] ? 1 : 0;
  EXPECT_EQ(wrong, 0u);

  // The built-in white textures: one opaque white BGRA8 pixel, in 2D and in 3D.
  for (texture empty : {texture::empty_2d, texture::empty_3d}) {
    texture_desc stored;
    ASSERT_TRUE(resource_system::ptr->get_texture_desc(empty, stored));
    EXPECT_EQ(stored.pixel_format, texture::BGRA8);
    EXPECT_EQ(stored.width, 1);
  }
  uint8_t white[4] = {};
  std::optional<uint64_t> white_in;
  // Replaces the whole draw function, including the wrapper that calls init_deferred at frame 1;
  // that frame has passed, so nothing is lost.
  gpu.harness.desc.draw = [&](uint64_t) {
    // Here white_in is just a flag. Requests repeat each frame until the first answer arrives, and
    // each of them reads the same pixel into the same four bytes.
    if (!white_in) download_texture_data(texture::empty_2d, {white, 4}, [&](range) { white_in = 1; });
  };
  // With the delay measured above, a request in the first of these frames arrives in the fourth.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 4));
  ASSERT_TRUE(white_in.has_value());
  EXPECT_EQ(std::vector<uint8_t>(white, white + 4), (std::vector<uint8_t>{255, 255, 255, 255}));

  init_deferred();  // a second call starts nothing and logs nothing
  resource_system::ptr->release(target);
  // Stopped by hand so that the log is read after release. The destructor then finds started false
  // and does nothing, while the folder, a member of gpu, still holds the file.
  gpu.stop();
  const std::string log = gpu.log_text();
  EXPECT_EQ(count_of(log, "kavo::system::init_deferred complete"), 1u);
  EXPECT_EQ(count_of(log, "kavo::system::init complete"), 1u);
  // Without the right to raise it, the refusal is logged and the start goes on.
  if (geteuid() != 0) {
    EXPECT_EQ(count_of(log, "kavo::system::init: setpriority(-10) failed"), 1u);
  }
}

TEST(system_start, release_clears_every_pointer_and_pool_and_a_second_start_in_the_process_works) {
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    kavo::test::started_system gpu;
    // An empty draw function is allowed: the harness wrapper tests it before the call and still
    // runs init_deferred at frame 1.
    ASSERT_TRUE(gpu.start({}));
    ASSERT_TRUE(run_harness_frames(gpu.harness, 3));
    // Objects of every pool in use at shutdown, as an application that leaves some behind.
    texture_desc desc;
    desc.width = 64;
    desc.height = 64;
    const texture pooled = texture_pool::ptr->get_texture(desc);
    resource_system::ptr->release(pooled);
    // Releasing a pooled texture hands it back to the pool instead of freeing it, so it is still
    // counted. In the second round, a count of 1 also shows that nothing survived from the first.
    EXPECT_EQ(texture_pool::ptr->total_count.load(), 1u);
    gfx_buffer_pool::release(gfx_buffer_pool::get_buffer({100, 1}));
    EXPECT_EQ(gfx_buffer_pool::free_count(), 1u);
    compute_buffer_desc buffer;
    buffer.size = 256;
    // The handle is dropped on purpose: release() has to find this buffer itself and report it in
    // the log line checked at the end of the round.
    EXPECT_TRUE(compute_resources::ptr->new_compute_buffer(buffer));
    EXPECT_TRUE(memory_pool::ptr->alloc(4096, "left behind").data != nullptr);
    ASSERT_TRUE(kavo::core::is_logger_started());

    gpu.stop();
    expect_every_pointer_null();
    expect_no_texture_made();
    EXPECT_EQ(gfx_buffer_pool::free_count(), 0u);
    EXPECT_FALSE(is_deferred_init_done());
    // No logger was running when init was called, so the system started its own and has to shut it
    // down. The next test covers the opposite case.
    EXPECT_FALSE(kavo::core::is_logger_started());
    // Each round has its own temporary folder and log, so this line cannot come from the round
    // before.
    EXPECT_NE(gpu.log_text().find("Released 1 compute buffers"), std::string::npos);
  }
}

TEST(system_start, release_leaves_running_a_logger_it_did_not_start) {
  kavo::test::temp_dir folder;
  const std::string own_log = folder.file("shell.log");
  // Started ahead of the GPU system, so init finds a logger already running and release() must
  // leave it alone.
  kavo::core::start_logger(own_log.c_str(), kavo::core::LogLevel::Default);
  {
    kavo::test::started_system gpu;
    ASSERT_TRUE(gpu.start({}));
    ASSERT_TRUE(run_harness_frames(gpu.harness, 2));
    gpu.stop();
  }
  ASSERT_TRUE(kavo::core::is_logger_started()) << "the shell's own shutdown lines still reach its log";
  kavo::core::log()->info("after the release");
  // The test started this logger and so ends it, before the file is read back.
  kavo::core::shutdown_logger();
  std::ifstream in(own_log);
  std::stringstream text;
  text << in.rdbuf();
  // The init line lands in this log although started_system passes a path of its own: the logger
  // already running is the one used.
  EXPECT_NE(text.str().find("kavo::system::init complete"), std::string::npos);
  EXPECT_NE(text.str().find("after the release"), std::string::npos);
}

// A 4 x 4 image is converted to half floats, inverted by the LUT and read back, with the calls
// made through pointers that came from the table alone.
TEST(system_start, a_second_module_given_the_table_runs_a_render_pass_and_a_lut_pass) {
  kavo::test::temp_dir folder;
  const std::string cube = folder.file("invert.cube");
  {
    // Red varies fastest: each entry is 1 minus its lattice point.
    std::ofstream out(cube);
    // Two points on each axis make eight entries, from "1 1 1" for black to "0 0 0" for white.
    // Interpolating between them gives 1 minus the input for values in between as well.
    out << "LUT_3D_SIZE 2\n";
    for (int b = 0; b < 2; ++b) {
      for (int g = 0; g < 2; ++g) {
        for (int r = 0; r < 2; ++r) out << 1 - r << ' ' << 1 - g << ' ' << 1 - b << "\n";
      }
    }
  }
  std::vector<uint16_t> read(4 * 4 * 4, 0);
  bool delivered = false;
  texture source;
  texture converted;
  texture graded;
  lut inverse;
  kavo::test::started_system gpu;
  ASSERT_TRUE(gpu.start([&](uint64_t frame) {
    if (frame != 2) return;
    // Lives to the end of this callback, so the LUT, both passes and the readback request use the
    // table's pointers. The frames that follow run with the saved ones again.
    const module_view module(get_system_api());
    lut_desc desc;
    desc.path = cube;
    desc.use_cache = false;
    desc.create_texture = true;
    inverse = resource_system::ptr->new_lut(desc);
    ASSERT_TRUE(resource_system::ptr->lut_ready(inverse));
    convert_pass_desc convert;
    convert.source = source;
    convert.destination = converted;
    convert.name = "module_convert";
    // The passes go in data order: this one fills the image that the LUT pass samples, and the
    // readback then takes the LUT pass's output.
    render_system::ptr->convert_pass(convert);
    render_lut_pass_desc grade;
    grade.lut = inverse;
    grade.image = converted;
    grade.destination = graded;
    grade.name = "module_lut";
    render_system::ptr->render_lut_pass(grade);
    download_texture_data(graded, {read.data(), read.size() * sizeof(uint16_t)}, [&](range) { delivered = true; });
  }));
  const uint8_t pixel[4] = {64, 128, 192, 255};
  std::vector<uint8_t> pixels;
  for (int i = 0; i < 16; ++i) pixels.insert(pixels.end(), pixel, pixel + 4);
  texture_desc image;
  image.width = 4;
  image.height = 4;
  image.data = {pixels.data(), pixels.size()};
  source = resource_system::ptr->new_texture(image);
  // The descriptor is reused for the two targets, so the pixels must be cleared first: 64 bytes of
  // 8-bit data would not fill a 4 x 4 RGBA16F texture, which takes 128.
  image.data = {};
  image.render_target = true;
  image.double_buffered = false;
  image.pixel_format = texture::RGBA16F;
  converted = resource_system::ptr->new_texture(image);
  graded = resource_system::ptr->new_texture(image);
  ASSERT_TRUE(source && converted && graded);
  // The request goes out in frame 2 and should arrive in frame 5, which leaves one frame to spare.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 6));
  ASSERT_TRUE(delivered);
  for (int c = 0; c < 3; ++c) {
    // Only the first pixel's colour channels are compared, since the image is uniform. Red 64
    // should read 1 - 64/255, about 0.749. The tolerance of about 0.002 is four half-float steps
    // in the range from 0.5 to 1.
    EXPECT_NEAR(half_to_float(read[static_cast<size_t>(c)]), 1.0f - pixel[c] / 255.0f, 2.0f / 1024.0f) << c;
  }
  resource_system::ptr->release(inverse);
  for (texture t : {source, converted, graded}) resource_system::ptr->release(t);
}

// Counts are compared with a baseline taken after start-up, because the system holds objects of
// its own: it is the differences that must match what is made here, and they must return to zero
// after release.
TEST(system_start, transfer_statistics_count_every_pool_in_use) {
  kavo::test::started_system gpu;
  ASSERT_TRUE(gpu.start({}));
  // The first frame runs init_deferred, so the baseline is taken after it; otherwise anything made
  // there would be counted as this test's.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 2));
  texture_transfer_stats before;
  statistics::get_texture_transfer_stats(before);
  EXPECT_GE(before.shaders, 10u) << "the built-in programs";
  EXPECT_GE(before.textures, 4u) << "the two empty textures and the render system's two";

  resource_system& resources = *resource_system::ptr;
  shader_desc program;
  program.name = "counted";
  program.sg_desc = kavo::test::shaders::constant_program_shader_desc();
  const shader first = resources.new_shader(program);
  program.sg_desc = kavo::test::shaders::gain_program_shader_desc();
  const shader second = resources.new_shader(program);
  // Static because the compute descriptor stores a pointer to it, which must not refer to a
  // temporary. The kernel's body is empty, as the test creates it but never dispatches it.
  static const glsl_program_desc kernel = [] {
    glsl_program_desc desc;
    desc.label = "counted kernel";
    desc.compute.source = "#version 450 core\nlayout(local_size_x = 64) in;\nvoid main() {}\n";
    return desc;
  }();
  compute_desc state;
  state.name = "counted";
  state.kernels[0] = &kernel;
  const compute kernels = resources.new_compute(state);
  std::vector<compute_buffer> buffers;
  for (int i = 0; i < 3; ++i) buffers.push_back(resources.new_compute_buffer({256, {}}));
  const compute_dispatch_group group = resources.new_compute_group({});
  lut_desc identity;
  identity.size = 4;
  const lut luts[2] = {resources.new_lut(identity), resources.new_lut(identity)};
  const fence fences[2] = {resources.new_fence(), resources.new_fence()};
  // Two widths at the same height are two shapes, hence two buckets; equal sizes would share one.
  // Each texture goes straight back to the pool and stays alive there, so the texture count rises
  // by two as well.
  for (int32_t width : {16, 32}) {
    texture_desc pooled;
    pooled.width = width;
    pooled.height = 8;
    resources.release(texture_pool::ptr->get_texture(pooled));
  }
  ASSERT_TRUE(first && second && kernels && group && luts[0] && luts[1] && fences[0] && fences[1]);

  texture_transfer_stats loaded;
  statistics::get_texture_transfer_stats(loaded);
  EXPECT_EQ(loaded.shaders, before.shaders + 2);
  EXPECT_EQ(loaded.computes, before.computes + 1);
  EXPECT_EQ(loaded.compute_buffers, before.compute_buffers + 3);
  EXPECT_EQ(loaded.compute_groups, before.compute_groups + 1);
  EXPECT_EQ(loaded.luts, before.luts + 2);
  EXPECT_EQ(loaded.fences, before.fences + 2);
  EXPECT_EQ(loaded.pool_buckets, before.pool_buckets + 2) << "two pooled shapes";
  EXPECT_EQ(loaded.textures, before.textures + 2) << "the pooled textures are live slots";
  EXPECT_EQ(loaded.download_free, 16u);
  EXPECT_EQ(loaded.upload_free, 16u);

  // These releases cover what was made directly. The two pooled textures were already handed back,
  // so only emptying the pool brings the texture and bucket counts down to the baseline.
  resources.release(first);
  resources.release(second);
  resources.release(kernels);
  for (compute_buffer b : buffers) resources.release(b);
  resources.release(group);
  for (lut l : luts) resources.release(l);
  for (fence f : fences) resources.release(f);
  texture_pool::ptr->release();  // frees every pooled texture
  texture_transfer_stats released;
  statistics::get_texture_transfer_stats(released);
  EXPECT_EQ(released.shaders, before.shaders);
  EXPECT_EQ(released.computes, before.computes);
  EXPECT_EQ(released.compute_buffers, before.compute_buffers);
  EXPECT_EQ(released.compute_groups, before.compute_groups);
  EXPECT_EQ(released.luts, before.luts);
  EXPECT_EQ(released.fences, before.fences);
  EXPECT_EQ(released.pool_buckets, before.pool_buckets);
  EXPECT_EQ(released.textures, before.textures);
}

}  // namespace
