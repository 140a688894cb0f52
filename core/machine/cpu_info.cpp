#include "core/machine/cpu_info.h"

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "core/machine/cpu_topology.h"
#include "core/strings/string_ring.h"
#include "core/strings/string_utils.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace kavo::core {
namespace {

// Written once under cpu_cache_once; atomics because the readers below do not wait for the fill.
struct cpu_cache {
  std::atomic<int32_t> CpuStatus_{-1};
  std::atomic<uint32_t> CpuNumPhysical_{1};
  std::atomic<uint32_t> CpuNumLogical_{1};  // threads per core
  std::atomic<uint32_t> CpuNumThreads_{1};  // all hardware threads, as the system counts them
  std::atomic<uint32_t> CpuFeatures_{0};
  char CpuModelStr_[cpu_model_bytes] = {};
};

cpu_cache s_cpu;
std::once_flag s_cpu_once;

uint32_t cpuid_features() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return 0;
  uint32_t features = 0;
  const auto map = [&](unsigned reg, unsigned bit, uint32_t feature) {
    if (reg & (1u << bit)) features |= feature;
  };
  map(edx, 23, cpu_feature_mmx);
  map(edx, 25, cpu_feature_sse);
  map(edx, 26, cpu_feature_sse2);
  map(ecx, 0, cpu_feature_sse3);
  map(ecx, 9, cpu_feature_ssse3);
  map(ecx, 19, cpu_feature_sse41);
  map(ecx, 20, cpu_feature_sse42);
  map(ecx, 28, cpu_feature_avx);
  map(ecx, 12, cpu_feature_fma);
  return features;
#else
  return 0;
#endif
}

// The 48-character brand string of the extended leaves, "" when the processor has none.
fbstring cpuid_brand() {
#if defined(__x86_64__) || defined(__i386__)
  if (__get_cpuid_max(0x80000000u, nullptr) < 0x80000004u) return {};
  char brand[49] = {};
  for (unsigned leaf = 0; leaf < 3; ++leaf) {
    unsigned regs[4] = {};
    __get_cpuid(0x80000002u + leaf, &regs[0], &regs[1], &regs[2], &regs[3]);
    std::memcpy(brand + leaf * 16, regs, 16);
  }
  return fbstring(brand);
#else
  return {};
#endif
}

void fill_cpu_cache() {
  auto topology = system_info::parse_cpuinfo(string_utils::load_file("/proc/cpuinfo"));
  if (topology.hardware_threads == 0) {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    topology.hardware_threads = online > 0 ? static_cast<uint32_t>(online) : 1;
    topology.physical_cores = topology.hardware_threads;
    topology.threads_per_core = 1;
  }
  s_cpu.CpuNumPhysical_ = topology.physical_cores > 0 ? topology.physical_cores : 1;
  s_cpu.CpuNumLogical_ = topology.threads_per_core > 0 ? topology.threads_per_core : 1;
  s_cpu.CpuNumThreads_ = topology.hardware_threads;
  s_cpu.CpuFeatures_ = cpuid_features();

  fbstring model = cpuid_brand();
  if (model.empty()) model = topology.model_name;
  if (model.empty()) model = "Unknown";
  std::strncpy(s_cpu.CpuModelStr_, model.c_str(), cpu_model_bytes - 1);
  s_cpu.CpuStatus_ = s_cpu.CpuNumLogical_ >= 2 ? 1 : 4;
}

}  // namespace

int32_t cpu_configuration(uint32_t& physical, uint32_t& per_core, uint32_t& features, char* model) {
  std::call_once(s_cpu_once, fill_cpu_cache);
  physical = s_cpu.CpuNumPhysical_;
  per_core = s_cpu.CpuNumLogical_;
  features = s_cpu.CpuFeatures_;
  if (model != nullptr) std::memcpy(model, s_cpu.CpuModelStr_, cpu_model_bytes);
  return s_cpu.CpuStatus_;
}

uint32_t kavo_cpu_support_feature(uint32_t mask) { return mask & s_cpu.CpuFeatures_; }

uint32_t mp_get_numcpu(int with_threads) {
  if (with_threads == 0) return s_cpu.CpuNumPhysical_;
  // Read without filling the cache: a caller that asks before cpu_configuration gets one core of one
  // thread, a safe count for sizing thread pools. After the fill it is the system's own thread count,
  // which also covers processors whose cores differ in their threads.
  return s_cpu.CpuStatus_ == -1 ? s_cpu.CpuNumPhysical_ * s_cpu.CpuNumLogical_ : s_cpu.CpuNumThreads_.load();
}

int32_t mp_cpu_id(int32_t index) { return static_cast<uint32_t>(index) < s_cpu.CpuNumPhysical_ ? index : -1; }

}  // namespace kavo::core

namespace kavo::core::system_info {

bool get_cpu_info(uint32_t* physical, uint32_t* per_core, char* model, uint32_t* features, int32_t* status) {
  uint32_t p = 0, l = 0, f = 0;
  char name[cpu_model_bytes] = {};
  const int32_t s = cpu_configuration(p, l, f, name);
  if (physical) *physical = p;
  if (per_core) *per_core = l;
  if (features) *features = f;
  if (status) *status = s;
  if (model) std::memcpy(model, name, cpu_model_bytes);
  return true;
}

const char* get_cpu_string() {
  uint32_t physical = 0, per_core = 0, features = 0;
  char model[cpu_model_bytes] = {};
  cpu_configuration(physical, per_core, features, model);
  return string_utils::string_format_to("{} (Cores: {} Threads: {})", model, physical, mp_get_numcpu(1));
}

}  // namespace kavo::core::system_info
