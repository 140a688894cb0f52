#pragma once
// The whole road: KavoDisplay's application object in a process of its own (the benchmark program run
// again in this mode), connecting by itself to a publisher in a third process, receiving, queueing,
// uploading, running both passes, drawing the UI and presenting. The figures come back as one line of
// key=value pairs.
#include <map>
#include <string>

#include "bench/display_road/road_common.h"

namespace bench_road {

// The child's side: runs the road for the case and prints "whole-road key=value ...". 0 on success.
int run_whole_road(const road_case& c);

// The parent's side: runs `self` in that mode and returns its figures; empty when it failed.
std::map<std::string, double> measure_whole_road(const std::string& self, const road_case& c);

// The case as the child's command line carries it, and back.
std::string case_arguments(const road_case& c);
bool parse_case_arguments(int argc, char** argv, road_case& c);

}  // namespace bench_road
