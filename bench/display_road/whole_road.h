#pragma once
// The whole road: KavoDisplay's application object in a process of its own (the benchmark program run
// again in this mode), connecting by itself to a publisher in that process, receiving, queueing,
// uploading, running both passes, drawing the UI and presenting. The figures come back as one line of
// key=value pairs.
#include <cstdint>
#include <map>
#include <string>

namespace bench_road {

// The child's side: runs the road for `seconds` and prints "whole-road key=value ...". 0 on success.
int run_whole_road(uint32_t width, uint32_t height, int64_t format, double seconds);

// The parent's side: runs `self` in that mode and returns its figures; empty when it failed.
std::map<std::string, double> measure_whole_road(const std::string& self, uint32_t width, uint32_t height,
                                                 int64_t format, double seconds);

}  // namespace bench_road
