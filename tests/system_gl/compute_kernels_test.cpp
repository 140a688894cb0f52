// GLSL compute through dispatch groups: a kernel doubles a 1 MiB buffer in a group of its own and in
// the frame's command buffer; broken, missing and released kernels fail their group without touching
// the data; compute-buffer access stays inside the buffer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <vector>

#include "system/compute/compute_resources.h"
#include "system/shaders/shader_resources.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait_until.h"
#include "tests/system_gl/compute_services.h"

namespace {
using namespace kavo::system;
using kavo::test::compute_services;
using kavo::test::gpu_pass_services;

// Runs GLSL compute kernels on a GPU buffer and checks the results on the CPU. A test starts the
// pass services, puts the compute services on top, makes a kernel and a buffer, opens a dispatch
// group, dispatches into it and commits it with a callback. That callback copies the outcome into
// a group_result, whose flag the test polls before it reads the buffer back. A dispatch that
// cannot run returns nothing to its caller: it marks the group as failed, and the callback brings
// the error. The last test checks the byte limits of buffer access without any kernel.
constexpr size_t value_count = 1024 * 1024 / sizeof(float);  // 1 MiB

// One work group handles 64 values, which doubling() relies on for its group count. Binding 2 must
// match the view declared in kernel_program.
constexpr const char* double_glsl = R"glsl(#version 450 core
layout(local_size_x = 64) in;
layout(std430, binding = 2) buffer values_block { float values[]; };
void main() { values[gl_GlobalInvocationID.x] *= 2.0; }
)glsl";

// Tripling instead of doubling makes the data tell which kernel ran, should this one ever be
// executed after its release.
constexpr const char* triple_glsl = R"glsl(#version 450 core
layout(local_size_x = 64) in;
layout(std430, binding = 2) buffer values_block { float values[]; };
void main() { values[gl_GlobalInvocationID.x] *= 3.0; }
)glsl";

// The version and layout lines are valid, so the body of main alone makes the compilation fail.
constexpr const char* broken_glsl = R"glsl(#version 450 core
layout(local_size_x = 64) in;
void main() { this is not glsl; }
)glsl";

glsl_program_desc kernel_program(const char* source) {
  glsl_program_desc desc;
  desc.label = "test kernel";
  desc.compute.source = source;
  // View slot 0 leads to storage binding 2 in the shader. doubling() puts its buffer into slot 0,
  // so the slot and the binding number are different things here.
  desc.views[0] = {shader_view_kind::storage_buffer, shader_stage::compute, 2};
  return desc;
}

// The static local gives the description a fixed address until the program ends, so the pointer
// stored in a compute_desc cannot dangle.
const glsl_program_desc* double_program() {
  static const glsl_program_desc desc = kernel_program(double_glsl);
  return &desc;
}

const glsl_program_desc* triple_program() {
  static const glsl_program_desc desc = kernel_program(triple_glsl);
  return &desc;
}

const glsl_program_desc* broken_program() {
  static const glsl_program_desc desc = kernel_program(broken_glsl);
  return &desc;
}

// Fills kernel slot 0 only. The other slots stay without a program, which the failure test uses
// when it dispatches kernel 3.
compute new_kernel(const glsl_program_desc* program, const char* name) {
  compute_desc request;
  request.name = name;
  request.kernels[0] = program;
  return shader_resources::ptr->new_compute(request);
}

// Values repeat from 0 to 999, so index 1000 holds 0 again and the last index, 262143, holds 143.
// Such small whole numbers double exactly in float, which permits comparison without a tolerance.
std::vector<float> ramp() {
  std::vector<float> values(value_count);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<float>(i % 1000);
  return values;
}

compute_buffer new_ramp_buffer(compute_resources& computes, std::vector<float>& values) {
  compute_buffer_desc desc;
  desc.data = {values.data(), values.size() * sizeof(float)};
  return computes.new_compute_buffer(desc);
}

compute_dispatch_desc doubling(compute_dispatch_group group, compute_buffer values, int kernel = 0) {
  compute_dispatch_desc dispatch;
  dispatch.group = group;
  dispatch.kernel = kernel;
  dispatch.buffers[0] = values.id;
  // 262144 values in groups of 64 make 4096 groups. The division must leave no remainder, or the
  // values at the end would stay undoubled.
  dispatch.groups[0] = static_cast<uint32_t>(value_count / 64);
  return dispatch;
}

struct group_result {
  std::atomic<bool> called{false};
  std::atomic<bool> failed{false};
  kavo::fbstring error;

  // The callback captures this, so the group_result has to stay alive until called is true. It
  // looks the group up through compute_resources::ptr, so the compute services must still be
  // installed. If the group has no data, only called is set.
  std::function<void(compute_dispatch_group)> callback() {
    return [this](compute_dispatch_group g) {
      compute_dispatch_group_data* data = compute_resources::ptr->get_compute_group_data(g);
      if (data != nullptr) {
        error = data->error;
        failed.store(data->failed);
      }
      // Stored last on purpose: error is a plain string, and a thread that sees called as true may
      // then read it and failed without a lock.
      called.store(true);
    };
  }
};

std::vector<float> read_values(compute_resources& computes, compute_buffer b) {
  std::vector<float> out(value_count);
  EXPECT_TRUE(computes.read_compute_buffer(b, out.data(), out.size() * sizeof(float), 0));
  return out;
}

// Counts the mismatches and checks once, so a kernel that did nothing gives one failure and not
// hundreds of thousands.
void expect_doubled(const std::vector<float>& before, const std::vector<float>& after) {
  size_t wrong = 0;
  for (size_t i = 0; i < before.size(); ++i) wrong += after[i] != before[i] * 2.0f ? 1 : 0;
  EXPECT_EQ(wrong, 0u);
}

TEST(compute_kernels, a_group_of_its_own_doubles_one_mebibyte_and_reports_success) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  compute_services services;
  std::vector<float> values = ramp();
  const compute kernel = new_kernel(double_program(), "double");
  ASSERT_TRUE(kernel);
  const compute_buffer buffer = new_ramp_buffer(*services.computes, values);
  ASSERT_TRUE(buffer);
  EXPECT_EQ(services.computes->compute_buffer_length(buffer), value_count * sizeof(float));
  // 64 comes from local_size_x; GLSL takes 1 for y and z when the layout leaves them out.
  EXPECT_EQ(get_compute_threads_per_threadgroup(kernel, 0), (compute_threads{64, 1, 1}));

  const compute_dispatch_group group = services.computes->new_compute_group({});
  ASSERT_TRUE(group);
  services.computes->dispatch_compute(kernel, doubling(group, buffer));
  const compute_dispatch_group_data* data = services.computes->get_compute_group_data(group);
  EXPECT_EQ(data->dispatches[0], 1u);
  EXPECT_EQ(data->dispatches[1], 1u);
  group_result result;
  services.computes->commit_compute(group, result.callback());
  ASSERT_TRUE(kavo::test::wait_until([&] { return result.called.load(); }));
  EXPECT_FALSE(result.failed.load()) << result.error;
  expect_doubled(values, read_values(*services.computes, buffer));

  // The group goes back through the deferred queue after its completion.
  ASSERT_TRUE(run_harness_frames(gpu.harness, 5));
  // The handle no longer resolves once the group has gone back, so the data pointer fetched
  // earlier must not be used from here on.
  EXPECT_EQ(services.computes->get_compute_group_data(group), nullptr);
  EXPECT_EQ(services.computes->live_compute_groups(), 0u);
}

TEST(compute_kernels, a_group_in_the_frame_command_buffer_completes_with_the_frame) {
  gpu_pass_services gpu;
  compute_services* services = nullptr;
  std::vector<float> values = ramp();
  compute kernel;
  compute_buffer buffer;
  group_result result;
  bool committed_in_frame = false;
  // The frame callback is handed over before the services, the kernel and the buffer exist. It
  // captures the variables by reference, and they are filled in before the frames run.
  ASSERT_TRUE(gpu.start([&](uint64_t frame) {
    // One frame alone may dispatch: a second doubling would turn 3 into 12 instead of 6 and fail
    // the comparison.
    if (frame != 2) return;
    compute_dispatch_group_desc desc;
    desc.use_frame_command_buffer = true;
    const compute_dispatch_group group = services->computes->new_compute_group(desc);
    services->computes->dispatch_compute(kernel, doubling(group, buffer));
    services->computes->commit_compute(group, result.callback());
    committed_in_frame = !result.called.load();
  }));
  compute_services owned;
  services = &owned;
  kernel = new_kernel(double_program(), "double");
  buffer = new_ramp_buffer(*owned.computes, values);
  ASSERT_TRUE(run_harness_frames(gpu.harness, 4));
  ASSERT_TRUE(kavo::test::wait_until([&] { return result.called.load(); }));
  EXPECT_TRUE(committed_in_frame) << "the frame's buffer is committed by the frame, not by commit_compute";
  EXPECT_FALSE(result.failed.load()) << result.error;
  expect_doubled(values, read_values(*owned.computes, buffer));
}

TEST(compute_kernels, kernels_that_cannot_run_fail_their_group_and_leave_the_data_alone) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  gpu.gl_reports_expected = true;
  compute_services services;
  std::vector<float> values = ramp();
  const compute_buffer buffer = new_ramp_buffer(*services.computes, values);
  const compute working = new_kernel(double_program(), "double");
  ASSERT_TRUE(working);
  const compute released = new_kernel(triple_program(), "triple");
  ASSERT_TRUE(released);
  // The handle keeps its value after the release, so the row below dispatches with one that no
  // longer resolves.
  shader_resources::ptr->release(released);

  kavo::test::log_capture log;
  const compute broken = new_kernel(broken_program(), "broken");
  EXPECT_FALSE(broken) << "a kernel that does not compile gives no compute state";

  struct case_row {
    const char* what;
    compute state;
    int kernel;
    const char* error;
  };
  // The first three rows are refused before any pipeline is looked up and share one message; 32 is
  // the first index past the range 0 to 31. Kernel 3 is within the range but its slot was never
  // filled, so its error names the kernel and the compute state.
  const case_row rows[] = {
      {"broken source", broken, 0, "dispatch_compute: invalid/stale compute or group"},
      {"kernel index above 31", working, 32, "dispatch_compute: invalid/stale compute or group"},
      {"released compute state", released, 0, "dispatch_compute: invalid/stale compute or group"},
      {"kernel without a pipeline", working, 3, "kernel 3 of 'double' has no pipeline"},
  };
  for (const case_row& row : rows) {
    SCOPED_TRACE(row.what);
    // Each row has its own group, so an error left by one row cannot satisfy the check of the
    // next.
    const compute_dispatch_group group = services.computes->new_compute_group({});
    ASSERT_TRUE(group);
    services.computes->dispatch_compute(row.state, doubling(group, buffer, row.kernel));
    EXPECT_EQ(services.computes->get_compute_group_data(group)->dispatches[0], 0u) << "nothing encoded";
    group_result result;
    services.computes->commit_compute(group, result.callback());
    ASSERT_TRUE(kavo::test::wait_until([&] { return result.called.load(); }));
    EXPECT_TRUE(result.failed.load());
    EXPECT_NE(result.error.find(row.error), kavo::fbstring::npos) << result.error;
  }
  // A stale buffer handle is never bound: its slot may belong to someone else by now.
  {
    const compute_dispatch_group group = services.computes->new_compute_group({});
    services.computes->dispatch_compute(working, doubling(group, compute_buffer{buffer.id + 1}));
    group_result result;
    services.computes->commit_compute(group, result.callback());
    ASSERT_TRUE(kavo::test::wait_until([&] { return result.called.load(); }));
    EXPECT_TRUE(result.failed.load());
    EXPECT_NE(result.error.find("does not resolve"), kavo::fbstring::npos) << result.error;
  }
  // After five failed groups the ramp must be exactly as uploaded, which shows that none of them
  // ran a kernel on it.
  EXPECT_EQ(read_values(*services.computes, buffer), values);
}

TEST(compute_kernels, compute_buffer_access_stays_inside_the_buffer) {
  gpu_pass_services gpu;
  ASSERT_TRUE(gpu.start());
  compute_services services;
  compute_buffer_desc desc;
  desc.size = 64;
  const compute_buffer b = services.computes->new_compute_buffer(desc);
  ASSERT_TRUE(b);
  uint8_t bytes[80] = {};
  // The buffer is filled with sevens so that the clear can be seen: without it the count of zeros
  // below would be 0, not 64.
  std::memset(bytes, 7, sizeof bytes);
  kavo::test::log_capture log;
  EXPECT_TRUE(services.computes->write_compute_buffer(b, bytes, 64, 0));
  // 64 bytes at offset 0 just fit. 8 bytes at 60 would end at 68, and 1 byte at 64 would end at
  // 65, so both are refused whole.
  EXPECT_FALSE(services.computes->write_compute_buffer(b, bytes, 8, 60));
  EXPECT_FALSE(services.computes->read_compute_buffer(b, bytes, 65, 0));
  EXPECT_FALSE(services.computes->read_compute_buffer(b, bytes, 1, 64));
  // SIZE_MAX + 1 wraps to 0, so a check that simply adds size and offset would let this read
  // through.
  EXPECT_FALSE(services.computes->read_compute_buffer(b, bytes, SIZE_MAX, 1)) << "no wrap-around";
  EXPECT_TRUE(log.contains("do not fit a compute buffer of 64"));
  EXPECT_TRUE(services.computes->clear_compute_buffer(b));
  uint8_t read[64];
  ASSERT_TRUE(services.computes->read_compute_buffer(b, read, 64, 0));
  EXPECT_EQ(std::count(read, read + 64, 0), 64);

  // Without compute, a CPU copy is read instead of the GPU buffer, within the copy's size.
  ASSERT_FALSE(is_compute_available());
  uint8_t copy[16];
  for (int i = 0; i < 16; ++i) copy[i] = static_cast<uint8_t>(100 + i);
  uint8_t out[4] = {};
  // Bytes 12 to 15 are the last four of the copy, and the first of them is 100 + 12 = 112; the GPU
  // buffer was just cleared and would give 0. From 13 the read would end at 17, past the 16 bytes
  // of the copy though well inside the 64 of the buffer.
  EXPECT_TRUE(services.computes->read_compute_buffer_or_cpu(b, out, 4, {copy, sizeof copy}, 12));
  EXPECT_EQ(out[0], 112);
  EXPECT_FALSE(services.computes->read_compute_buffer_or_cpu(b, out, 4, {copy, sizeof copy}, 13));

  services.computes->release(b);
  // A released handle reads as length 0, and access through it is refused.
  EXPECT_EQ(services.computes->compute_buffer_length(b), 0u);
  EXPECT_FALSE(services.computes->read_compute_buffer(b, read, 1, 0));
}

}  // namespace
