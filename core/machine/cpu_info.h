#pragma once
// Processor facts for logs and about boxes: cores, threads, instruction-set features, model name.
// Gathered once per process (from /proc/cpuinfo and CPUID) by the first cpu_configuration call; safe
// to call from several threads at once.
#include <cstddef>
#include <cstdint>

namespace kavo::core {

enum cpu_feature : uint32_t {
  cpu_feature_mmx = 1u << 0,
  cpu_feature_sse = 1u << 1,
  cpu_feature_sse2 = 1u << 2,
  cpu_feature_sse3 = 1u << 3,
  cpu_feature_ssse3 = 1u << 4,
  cpu_feature_sse41 = 1u << 5,
  cpu_feature_sse42 = 1u << 6,
  cpu_feature_avx = 1u << 7,
  cpu_feature_fma = 1u << 8,
};

inline constexpr size_t cpu_model_bytes = 128;

// Fills the cache on first use and copies it out; `model` holds at least 128 bytes. Returns 1 when a
// core runs two or more threads, else 4.
int32_t cpu_configuration(uint32_t& physical, uint32_t& per_core, uint32_t& features, char* model);

// These read the cache without filling it: before the first cpu_configuration they see one core, one
// thread and no features.
uint32_t kavo_cpu_support_feature(uint32_t mask);  // non-zero when any feature of `mask` is present
// With `with_threads` non-zero, every hardware thread the system reports (hybrid processors included);
// else the physical cores.
uint32_t mp_get_numcpu(int with_threads);
int32_t mp_cpu_id(int32_t index);  // `index` when it names a physical core, else -1

}  // namespace kavo::core

namespace kavo::core::system_info {

// Runs cpu_configuration and copies what is asked for (null pointers are skipped); returns true.
bool get_cpu_info(uint32_t* physical, uint32_t* per_core, char* model, uint32_t* features, int32_t* status);
// "{model} (Cores: {cores} Threads: {threads})" in the formatting ring.
const char* get_cpu_string();

}  // namespace kavo::core::system_info
