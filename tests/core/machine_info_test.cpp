/*
 * Checks how processor and memory facts are read, first from made-up texts and then on the machine
 * that runs the tests. The parsers take the text as an argument, so unusual layouts can be tried
 * anywhere with exact expected numbers. On the real machine the values are unknown, so the tests
 * compare the functions with each other and with sysconf.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "core/machine/cpu_info.h"
#include "core/machine/cpu_topology.h"
#include "core/machine/mem_info.h"
#include "core/strings/string_utils.h"

namespace {
using namespace kavo::core;
using namespace kavo::core::system_info;

// /proc/cpuinfo entries: (physical id, core id) per processor, in the kernel's layout.
std::string cpuinfo_text(const std::vector<std::pair<int, int>>& processors, bool with_ids = true) {
  std::string text;
  for (size_t i = 0; i < processors.size(); ++i) {
    text += "processor\t: " + std::to_string(i) + "\n";
    text += "model name\t: Test CPU @ 3.00GHz\n";
    // Without the ids the entries look like those of a system that reports no topology.
    if (with_ids) {
      text += "physical id\t: " + std::to_string(processors[i].first) + "\n";
      text += "core id\t\t: " + std::to_string(processors[i].second) + "\n";
    }
    // The empty line closes the entry of one processor.
    text += "flags\t\t: fpu sse2\n\n";
  }
  return text;
}

TEST(cpu_topology, cores_and_threads_come_from_the_entries_not_by_division) {
  // Gives 8 * 2 + 4 = 20 threads on 12 cores. Dividing 20 by two threads per core would give 10,
  // so the distinct ids must be counted. The ids also have gaps: 0, 4, up to 28, then 32 to 35.
  std::vector<std::pair<int, int>> hybrid;  // 8 performance cores with two threads, 4 efficiency cores
  for (int core = 0; core < 8; ++core) hybrid.insert(hybrid.end(), {{0, core * 4}, {0, core * 4}});
  for (int core = 0; core < 4; ++core) hybrid.push_back({0, 32 + core});
  std::vector<std::pair<int, int>> six_by_two;
  // The two threads of a core are six entries apart, so comparing neighbouring entries would not
  // find them.
  for (int t = 0; t < 12; ++t) six_by_two.push_back({0, t % 6});
  std::vector<std::pair<int, int>> two_sockets;
  // Only four different core ids occur, but with the socket id they form eight different pairs.
  for (int t = 0; t < 8; ++t) two_sockets.push_back({t / 4, t % 4});  // core ids repeat per socket

  const struct {
    const char* name;
    std::string text;
    // per_core is the highest count found on a core, so the hybrid gives 2 although four of its
    // cores have one thread. Entries without ids count as one core each.
    uint32_t cores, threads, per_core;
  } cases[] = {
      {"hybrid", cpuinfo_text(hybrid), 12, 20, 2},
      {"6 cores, 12 threads", cpuinfo_text(six_by_two), 6, 12, 2},
      {"4 cores without SMT", cpuinfo_text({{0, 0}, {0, 1}, {0, 2}, {0, 3}}), 4, 4, 1},
      {"two sockets", cpuinfo_text(two_sockets), 8, 8, 1},
      {"no topology fields", cpuinfo_text({{0, 0}, {0, 0}, {0, 0}}, false), 3, 3, 1},
      {"empty", "", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const auto t = parse_cpuinfo(c.text);
    EXPECT_EQ(t.physical_cores, c.cores) << c.name;
    EXPECT_EQ(t.hardware_threads, c.threads) << c.name;
    EXPECT_EQ(t.threads_per_core, c.per_core) << c.name;
  }
  EXPECT_EQ(parse_cpuinfo(cpuinfo_text({{0, 0}})).model_name, "Test CPU @ 3.00GHz");
}

TEST(cpu_info, this_machine_is_described_consistently_from_many_threads_at_once) {
  // Before the first fill the readers see one core, one thread and no features.
  EXPECT_EQ(mp_get_numcpu(1), 1u);
  EXPECT_EQ(kavo_cpu_support_feature(~0u), 0u);

  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can write its own slot
  // without a lock.
  std::vector<int32_t> statuses(8);
  for (size_t i = 0; i < statuses.size(); ++i) {
    // The index is captured by value, because the loop changes it while the threads run.
    threads.emplace_back([&, i] {
      uint32_t physical = 0, per_core = 0, features = 0;
      char model[cpu_model_bytes];
      statuses[i] = cpu_configuration(physical, per_core, features, model);
    });
  }
  // The join must come before the statuses are read.
  for (auto& t : threads) t.join();

  uint32_t physical = 0, per_core = 0, features = 0;
  char model[cpu_model_bytes];
  const int32_t status = cpu_configuration(physical, per_core, features, model);
  for (const auto s : statuses) EXPECT_EQ(s, status);
  // Status 1 stands for two or more threads per core, and 4 for one.
  EXPECT_EQ(status, per_core >= 2 ? 1 : 4);
  EXPECT_GE(physical, 1u);
  EXPECT_GT(std::string(model).size(), 0u);
  EXPECT_EQ(mp_get_numcpu(0), physical);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  EXPECT_EQ(mp_get_numcpu(1), static_cast<uint32_t>(online));
  EXPECT_EQ(mp_cpu_id(0), 0);
  // Valid indexes stop one below the number of physical cores; that number itself and negatives
  // give -1.
  EXPECT_EQ(mp_cpu_id(static_cast<int32_t>(physical)), -1);
  EXPECT_EQ(mp_cpu_id(-1), -1);
#if defined(__x86_64__)
  EXPECT_NE(kavo_cpu_support_feature(cpu_feature_sse2), 0u);
#endif
  // The answer is the part of the requested mask that is present, so asking for the reported
  // features returns them all.
  EXPECT_EQ(kavo_cpu_support_feature(features), features);

  uint32_t p = 0, l = 0, f = 0;
  int32_t s = 0;
  char m[cpu_model_bytes];
  EXPECT_TRUE(get_cpu_info(&p, &l, m, &f, &s));
  // Each output may be null when the caller does not need it.
  EXPECT_TRUE(get_cpu_info(nullptr, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(p, physical);
  EXPECT_EQ(s, status);
  const std::string expected_end =
      "(Cores: " + std::to_string(physical) + " Threads: " + std::to_string(online) + ")";
  EXPECT_TRUE(kavo::core::string_utils::ends_with(get_cpu_string(), expected_end)) << get_cpu_string();
}

TEST(mem_info, available_memory_is_mem_available) {
  const struct {
    const char* name;
    std::string text;
    // Sizes in the text are in units of 1024 bytes. Without MemAvailable the expected value is
    // three quarters of the total, not MemFree: 4,000,000 gives 3,000,000. An empty text gives a
    // total of 512 MiB, and three quarters of that is 402,653,184.
    uint64_t total, available;
  } cases[] = {
      {"normal", "MemTotal:       16384000 kB\nMemFree:         1000000 kB\nMemAvailable:    8000000 kB\n",
       16'384'000ull * 1024, 8'000'000ull * 1024},
      {"old kernel", "MemTotal:        4000000 kB\nMemFree:         1000000 kB\n", 4'000'000ull * 1024,
       3'000'000ull * 1024},
      {"unreadable", "", 536'870'912, 402'653'184},
  };
  for (const auto& c : cases) {
    const auto info = parse_meminfo(c.text);
    EXPECT_EQ(info.total_physical, c.total) << c.name;
    // The virtual figures repeat the physical ones.
    EXPECT_EQ(info.total_virtual, c.total) << c.name;
    EXPECT_EQ(info.available_physical, c.available) << c.name;
    EXPECT_EQ(info.available_virtual, c.available) << c.name;
    EXPECT_EQ(info.reserved, 0u) << c.name;
  }
  mem_info here;
  get_mem_info(here);
  EXPECT_GT(here.total_physical, 0u);
  EXPECT_LE(here.available_physical, here.total_physical);
  const std::string text = get_mem_string();
  EXPECT_TRUE(kavo::core::string_utils::ends_with(text, " Mb")) << text;
}

}  // namespace
