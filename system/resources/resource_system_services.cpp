// The shader, compute and LUT operations of the resource system: thin forwarders to the services that
// hold them, so callers reach every GPU resource through resource_system::ptr.
#include "system/compute/compute_resources.h"
#include "system/luts/lut_resources.h"
#include "system/resources/resource_system.h"
#include "system/shaders/shader_resources.h"

namespace kavo::system {
namespace {

// Each call reads `ptr` afresh, so the forwarders follow a service that is set or cleared at run
// time. They call the helper twice, once for the null test and once to forward, and take no lock,
// so the pointer must stay set across both reads.
shader_resources* shaders() { return shader_resources::ptr; }
compute_resources* computes() { return compute_resources::ptr; }
lut_resources* luts() { return lut_resources::ptr; }

}  // namespace

// ---- shaders and compute states -----------------------------------------------------------------

shader resource_system::new_shader(const shader_desc& request) {
  // A caller gets an empty handle when the service is absent, and `request` is then never read.
  return shaders() != nullptr ? shaders()->new_shader(request) : shader{};
}

void resource_system::release(shader s, int frames, const char* label) {
  // A release that arrives while the service pointer is null does nothing. Unlike the texture
  // overload, this one passes `frames` and `label` on; a caller that omits them sends the header's
  // defaults, -1 and null.
  if (shaders() != nullptr) shaders()->release(s, frames, label);
}

void resource_system::enqueue_release(shader s) {
  if (shaders() != nullptr) shaders()->enqueue_release(s);
}

shader_data* resource_system::get_shader_data(shader s) {
  return shaders() != nullptr ? shaders()->get_shader_data(s) : nullptr;
}

void resource_system::release_all_shaders() {
  if (shaders() != nullptr) shaders()->release_all_shaders();
}

compute resource_system::new_compute(const compute_desc& request) {
  // Compute states belong to the shader service, not the compute service, so creating one depends
  // on `shaders()` even when `computes()` is null.
  return shaders() != nullptr ? shaders()->new_compute(request) : compute{};
}

void resource_system::release(compute c, int frames, const char* label) {
  // The handle type picks the overload and with it the service: a `compute` goes to the shader
  // service, a `compute_buffer` to the compute service.
  if (shaders() != nullptr) shaders()->release(c, frames, label);
}

compute_data* resource_system::get_compute_data(compute c) {
  return shaders() != nullptr ? shaders()->get_compute_data(c) : nullptr;
}

void resource_system::release_all_compute() {
  // Covers compute states only; compute buffers need `release_all_compute_buffers`, which goes
  // through the other service.
  if (shaders() != nullptr) shaders()->release_all_compute();
}

// ---- compute buffers and dispatch ---------------------------------------------------------------

compute_buffer resource_system::new_compute_buffer(const compute_buffer_desc& desc) {
  return computes() != nullptr ? computes()->new_compute_buffer(desc) : compute_buffer{};
}

bool resource_system::read_compute_buffer(compute_buffer b, void* dst, size_t size, size_t offset) {
  // `&&` short-circuits, so without the service `dst` is left unwritten and the caller must check
  // the result before using it.
  return computes() != nullptr && computes()->read_compute_buffer(b, dst, size, offset);
}

bool resource_system::write_compute_buffer(compute_buffer b, const void* src, size_t size, size_t offset) {
  return computes() != nullptr && computes()->write_compute_buffer(b, src, size, offset);
}

bool resource_system::clear_compute_buffer(compute_buffer b) {
  return computes() != nullptr && computes()->clear_compute_buffer(b);
}

bool resource_system::read_compute_buffer_or_cpu(compute_buffer b, void* dst, size_t size, range cpu_copy,
                                                 size_t offset) {
  // The choice between the buffer and `cpu_copy` is left to the service. With no service the
  // result is false and `dst` stays unfilled, even if the caller supplied a CPU copy.
  return computes() != nullptr && computes()->read_compute_buffer_or_cpu(b, dst, size, cpu_copy, offset);
}

uint64_t resource_system::compute_buffer_length(compute_buffer b) {
  // 0 is also the answer when there is no service, so it does not prove that the buffer is empty.
  return computes() != nullptr ? computes()->compute_buffer_length(b) : 0;
}

void resource_system::release(compute_buffer b, int frames, const char* label) {
  if (computes() != nullptr) computes()->release(b, frames, label);
}

void resource_system::release_all_compute_buffers() {
  if (computes() != nullptr) computes()->release_all_compute_buffers();
}

// The namespace qualifier is required: inside the member, the bare name would find the member
// itself and recurse without end. The same holds for the other calls qualified this way, which
// also skip the `computes()` null test.
bool resource_system::is_compute_available() { return kavo::system::is_compute_available(); }

bool resource_system::compute_supports_half_texture() { return kavo::system::compute_supports_half_texture(); }

bool resource_system::compute_supports_rgba10_texture() { return kavo::system::compute_supports_rgba10_texture(); }

int32_t resource_system::max_threads_per_threadgroup_x(compute c, int kernel) {
  return kavo::system::max_threads_per_threadgroup_x(c, kernel);
}

int32_t resource_system::max_total_threads_per_threadgroup(compute c, int kernel) {
  return kavo::system::max_total_threads_per_threadgroup(c, kernel);
}

compute_threads resource_system::get_compute_threads_per_threadgroup(compute c, int kernel) {
  return kavo::system::get_compute_threads_per_threadgroup(c, kernel);
}

compute_dispatch_group resource_system::new_compute_group(const compute_dispatch_group_desc& desc) {
  return computes() != nullptr ? computes()->new_compute_group(desc) : compute_dispatch_group{};
}

void resource_system::dispatch_compute(compute c, const compute_dispatch_desc& desc) {
  // Without the service the dispatch is dropped, and the void return gives the caller no sign of
  // it.
  if (computes() != nullptr) computes()->dispatch_compute(c, desc);
}

void resource_system::commit_compute(compute_dispatch_group g, std::function<void(compute_dispatch_group)> done) {
  // `std::move` hands over the callback without copying its captures. When the service is absent
  // `done` is destroyed uncalled, so nothing may depend on it running in that case.
  if (computes() != nullptr) computes()->commit_compute(g, std::move(done));
}

// Goes to the free function rather than through `computes()`, so it is called whether or not the
// service pointer is set.
void resource_system::compute_sync(compute_dispatch_group g) { kavo::system::compute_sync(g); }

void resource_system::compute_sync() { kavo::system::compute_sync(); }

void resource_system::buffer_update_barrier() { kavo::system::buffer_update_barrier(); }

compute_dispatch_group_data* resource_system::get_compute_group_data(compute_dispatch_group g) {
  return computes() != nullptr ? computes()->get_compute_group_data(g) : nullptr;
}

void resource_system::release(compute_dispatch_group g) {
  if (computes() != nullptr) computes()->release(g);
}

void resource_system::enqueue_release(compute_dispatch_group g) {
  if (computes() != nullptr) computes()->enqueue_release(g);
}

// ---- LUTs ---------------------------------------------------------------------------------------

lut resource_system::new_lut(const lut_desc& desc) { return luts() != nullptr ? luts()->new_lut(desc) : lut{}; }

// The fallback is the 0 texture handle, which the texture operations ignore, so a caller may pass
// it on to `release` without a test.
texture resource_system::new_lut_texture(lut l) { return luts() != nullptr ? luts()->new_lut_texture(l) : texture{}; }

void resource_system::release(lut l, int frames, const char* label) {
  if (luts() != nullptr) luts()->release(l, frames, label);
}

void resource_system::release_all_lut() {
  if (luts() != nullptr) luts()->release_all_lut();
}

// False means either not ready or no service; a loop that polls this would never finish while the
// service is absent.
bool resource_system::lut_ready(lut l) { return luts() != nullptr && luts()->lut_ready(l); }

texture resource_system::get_lut_texture(lut l) { return luts() != nullptr ? luts()->get_lut_texture(l) : texture{}; }

const lut_desc* resource_system::get_lut_desc(lut l) { return luts() != nullptr ? luts()->get_lut_desc(l) : nullptr; }

bool resource_system::generate_lut_data(int size, fbvector<float>& out, uint8_t channels, int& width, int& height) {
  // A static call that needs no service instance, so table data can be generated while
  // `lut_resources::ptr` is null.
  return lut_resources::generate_lut_data(size, out, channels, width, height);
}

}  // namespace kavo::system
