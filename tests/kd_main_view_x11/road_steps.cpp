#include "tests/kd_main_view_x11/road_steps.h"

#include <memory>
#include <optional>

#include "KavoDisplay/main_entry.h"

namespace kd::test {

std::string run_steps(main_view_app& app, std::vector<road_step> steps, std::chrono::seconds limit) {
  size_t current = 0;
  std::string stopped_at;
  const auto give_up = std::chrono::steady_clock::now() + limit;
  auto chained = app.on_draw;
  app.on_draw = [&](main_view_app& a) {
    if (chained) chained(a);
    if (current >= steps.size()) return;
    if (steps[current].done(a)) {
      if (++current == steps.size()) a.quit();
      return;
    }
    if (std::chrono::steady_clock::now() > give_up) {
      stopped_at = steps[current].name;
      current = steps.size();
      a.quit();
    }
  };
  const int code = kd::main_entry(app);
  if (stopped_at.empty() && current < steps.size()) stopped_at = steps[current].name + " (the run ended)";
  if (stopped_at.empty() && code != 0) stopped_at = "exit code " + std::to_string(code);
  return stopped_at;
}

road_step pause_for(std::chrono::milliseconds duration) {
  auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
  return {"pause", [since, duration](main_view_app&) {
            const auto now = std::chrono::steady_clock::now();
            if (!*since) *since = now;
            return now - **since >= duration;
          }};
}

}  // namespace kd::test
