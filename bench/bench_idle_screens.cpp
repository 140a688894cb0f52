// What KavoDisplay's idle screens cost: its start screen (nothing connected) and "No signal" over the
// last picture of a silent connection, against the shell's empty UI frame (bench_frame_loop's "empty
// UI" loop) measured beside them. Every case runs paced at 60 fps in a 1920x1080 window, in a process of
// its own, and the figure that counts is the process's CPU time per frame (user + system, every thread):
// a paced loop's wall time per frame is its period whatever it costs. Rounds run in turn (start screen,
// reference, "No signal", reference) and each screen's ratio is taken against the reference run right
// after it.
// Run under a 1920x1080 X display, as it is and on two cores:
//   scripts/with_xvfb.sh --size 1920x1080 build/release/bench/bench_idle_screens
//   scripts/with_xvfb.sh --size 1920x1080 taskset -c 0,1 env LP_NUM_THREADS=2 build/release/bench/bench_idle_screens
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/idle_screens/idle_cases.h"

namespace {

using figures = std::map<std::string, double>;

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

int env_int(const char* name, int fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && std::atoi(value) > 0 ? std::atoi(value) : fallback;
}

std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// One case's figures over the rounds.
struct series {
  std::vector<double> cpu_ms, wall_ms;
  void add(const figures& f) {
    cpu_ms.push_back(f.at("cpu_ms"));
    wall_ms.push_back(f.at("wall_ms"));
  }
};

void print_row(const char* name, const series& s) {
  const double cpu = median(s.cpu_ms), wall = median(s.wall_ms);
  std::printf("%-34s %12.3f %10.0f %10.3f %7zu\n", name, cpu, wall > 0.0 ? 100.0 * cpu / wall : 0.0, wall,
              s.cpu_ms.size());
}

void print_ratio(const char* name, const series& screen, const std::vector<double>& round_ratios,
                 const series& reference) {
  const double ratio = median(screen.cpu_ms) / median(reference.cpu_ms);
  const double per_round = median(round_ratios);
  std::printf("%s / empty UI frame, CPU per frame: per round %.2f, of the medians %.2f (target: within 1.5) %s\n", name,
              per_round, ratio, per_round <= 1.5 ? "ok" : "OVER");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--case") return bench_idle::run_case(argv[2], std::atoi(argv[3]));
  if (std::getenv("DISPLAY") == nullptr) {
    std::fprintf(stderr, "bench_idle_screens: needs an X display (scripts/with_xvfb.sh --size 1920x1080 ...)\n");
    return 1;
  }
  char self[4096];
  const ssize_t length = readlink("/proc/self/exe", self, sizeof(self) - 1);
  const std::string program = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string(argv[0]);
  const int rounds = env_int("KAVO_BENCH_ROUNDS", 5);
  const int frames = env_int("KAVO_BENCH_FRAMES", 300);
  const std::string load_before = load_average();

  series start_screen, no_signal, reference;
  std::vector<double> start_ratios, no_signal_ratios;
  for (int round = 0; round < rounds; ++round) {
    const figures start_now = bench_idle::measure_case(program, "start_screen", frames);
    const figures reference_after_start = bench_idle::measure_case(program, "reference", frames);
    const figures no_signal_now = bench_idle::measure_case(program, "no_signal", frames);
    const figures reference_after_no_signal = bench_idle::measure_case(program, "reference", frames);
    for (const figures* f : {&start_now, &reference_after_start, &no_signal_now, &reference_after_no_signal}) {
      if (f->empty()) {
        std::fprintf(stderr, "bench_idle_screens: a case failed in round %d\n", round + 1);
        return 1;
      }
      if (f->at("width") != bench_idle::window_width || f->at("height") != bench_idle::window_height) {
        std::fprintf(stderr, "bench_idle_screens: a window of %.0fx%.0f, not %dx%d\n", f->at("width"), f->at("height"),
                     bench_idle::window_width, bench_idle::window_height);
        return 1;
      }
    }
    start_screen.add(start_now);
    reference.add(reference_after_start);
    no_signal.add(no_signal_now);
    reference.add(reference_after_no_signal);
    start_ratios.push_back(start_now.at("cpu_ms") / reference_after_start.at("cpu_ms"));
    no_signal_ratios.push_back(no_signal_now.at("cpu_ms") / reference_after_no_signal.at("cpu_ms"));
  }

  std::printf("\n%-34s %12s %10s %10s %7s\n", "1920x1080 at 60 fps", "CPU ms/frame", "% of core", "wall ms", "runs");
  print_row("start screen", start_screen);
  print_row("No signal over the last picture", no_signal);
  print_row("empty UI frame (reference)", reference);
  print_ratio("start screen", start_screen, start_ratios, reference);
  print_ratio("No signal", no_signal, no_signal_ratios, reference);
  std::printf("%d rounds of %d frames a case; load average before %s, after %s\n", rounds, frames, load_before.c_str(),
              load_average().c_str());
  return 0;
}
