#pragma once
// CPU time of this process's threads, by name, from /proc: where a run's time went on each thread (the
// main thread, the display thread, the uploader, the rasteriser's threads, the link's threads).
#include <cstdint>
#include <map>
#include <string>

namespace bench_road {

// Per thread id: its name and its user + system time in seconds.
struct thread_times {
  std::map<int, std::pair<std::string, double>> by_thread;
};

thread_times read_thread_times();

// Seconds of CPU spent between two readings, summed by thread name with its digits taken out
// ("llvmpipe-0" and "llvmpipe-1" are "llvmpipe-").
std::map<std::string, double> cpu_by_name(const thread_times& before, const thread_times& after);

}  // namespace bench_road
