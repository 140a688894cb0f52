/*
 * Writes processor and memory facts into static buffers and returns pointers to them, so a caller
 * that keeps a text must copy it.
 */
#include "system/info/system_info.h"

#include <cstdio>

#include "core/machine/cpu_info.h"
#include "core/machine/mem_info.h"
#include "core/strings/human_size.h"

namespace kavo::system::info {
namespace {

char g_cpu_text[kavo::core::cpu_model_bytes];
char g_memory_text[128];

}  // namespace

const char* cpu() {
  kavo::core::system_info::get_cpu_info(nullptr, nullptr, g_cpu_text, nullptr, nullptr);
  return g_cpu_text;
}

const char* memory() {
  kavo::core::mem_info facts;
  kavo::core::system_info::get_mem_info(facts);
  human_size(facts.total_physical, g_memory_text, sizeof g_memory_text);
  return g_memory_text;
}

int human_size(unsigned long long bytes, char* buf, size_t size) {
  // A result of `size` or more means the text was cut to fit.
  return std::snprintf(buf, size, "%s", kavo::core::utils::human_size(bytes));
}

}  // namespace kavo::system::info
