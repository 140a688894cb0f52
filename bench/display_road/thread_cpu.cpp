/*
 * Reads each thread's CPU time from /proc/self/task and turns two such readings into seconds spent
 * per thread name. Readings are keyed by thread id, so that threads sharing a name are subtracted
 * one by one before their times are added up.
 */
#include "bench/display_road/thread_cpu.h"

#include <dirent.h>
#include <unistd.h>

#include <cctype>
#include <fstream>
#include <sstream>

namespace bench_road {
namespace {

std::string name_without_digits(std::string name) {
  std::string out;
  for (char c : name)
    if (!std::isdigit(static_cast<unsigned char>(c))) out += c;
  return out;
}

}  // namespace

thread_times read_thread_times() {
  thread_times times;
  const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return times;
  while (dirent* entry = readdir(tasks)) {
    if (entry->d_name[0] == '.') continue;
    const std::string dir = std::string("/proc/self/task/") + entry->d_name;
    std::string name;
    std::getline(std::ifstream(dir + "/comm"), name);
    std::ifstream stat_file(dir + "/stat");
    std::string stat((std::istreambuf_iterator<char>(stat_file)), std::istreambuf_iterator<char>());
    // The name in the stat line may hold spaces: the fields follow its closing parenthesis.
    const size_t close = stat.rfind(')');
    // A thread that ended since the directory was listed leaves an empty stat text, and is passed
    // over here.
    if (close == std::string::npos) continue;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double user = 0.0, system = 0.0;
    // Counting starts at 3, the first field after the name; 14 and 15 are user and system ticks.
    // With 100 ticks a second, 150 and 50 make 2 s.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
      if (i == 14) user = std::stod(field);
      if (i == 15) system = std::stod(field);
    }
    times.by_thread[std::atoi(entry->d_name)] = {name, (user + system) / ticks};
  }
  closedir(tasks);
  return times;
}

std::map<std::string, double> cpu_by_name(const thread_times& before, const thread_times& after) {
  std::map<std::string, double> spent;
  for (const auto& [id, named] : after.by_thread) {
    const auto earlier = before.by_thread.find(id);
    // A thread born after the first reading counts from zero.
    const double start = earlier != before.by_thread.end() ? earlier->second.second : 0.0;
    spent[name_without_digits(named.first)] += named.second - start;
  }
  return spent;
}

}  // namespace bench_road
