#include "tests/kd_panels_x11/panel_driver.h"

#include <gtest/gtest.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <future>
#include <optional>
#include <thread>

#include "system/app_linux_gl/shell_state.h"
#include "tests/support/child_process.h"

namespace kd::test {
namespace {

using namespace std::chrono_literals;

std::string pixel(float v) { return std::to_string(static_cast<int>(std::lround(v))); }

bool run_xdotool(const std::vector<std::string>& args) {
  kavo::test::child_options xdotool;
  xdotool.argv = {"xdotool"};
  xdotool.argv.insert(xdotool.argv.end(), args.begin(), args.end());
  const kavo::test::child_result done = kavo::test::run_child(xdotool);
  EXPECT_EQ(done.exit_code, 0) << done.output;
  return done.exit_code == 0;
}

// The main view's frame count as its steps see it, for the input thread, which waits on it.
struct drawn_frames {
  std::atomic<int> draws{0};
  std::atomic<bool> abandoned{false};  // the step is gone: the input stops waiting
};

// Waits until `count` more frames are drawn; false when the step was abandoned or the frames stopped
// (a hang guard far beyond any slow frame).
bool wait_for_frames(const drawn_frames& frames, int count) {
  const int from = frames.draws.load();
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  while (frames.draws.load() < from + count) {
    if (frames.abandoned.load() || std::chrono::steady_clock::now() > give_up) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// The pointer rests on the item for a frame and the button stays down for another, so slow frames still
// see the hover, the press and the release apart.
std::vector<pointer_action> click_at(const std::string& window, float x, float y) {
  return {{{"mousemove", "--window", window, pixel(x), pixel(y)}, 200ms, 1},
          {{"mousedown", "1"}, 150ms, 1},
          {{"mouseup", "1"}, 100ms, 1}};
}

// Where a slider of Dear ImGui's shows `value` on its track `rect`: the grab's centre travels between
// the track's ends less the grab padding (2) and half the grab's size.
float slider_x(const ImRect& rect, float min, float max, float value) {
  const float grab = ImGui::GetStyle().GrabMinSize;
  const float usable = rect.GetWidth() - 4.0f - grab;
  return rect.Min.x + 2.0f + 0.5f * grab + usable * (value - min) / (max - min);
}

}  // namespace

std::string main_window_id() { return std::to_string(kavo::shell::g_shell.main_thread.g_main_wnd_ref.window); }

void panel_driver::script(std::string name, std::function<std::vector<pointer_action>(main_view_app&)> start,
                          std::function<void(main_view_app&)> during, int settle) {
  struct progress {
    std::shared_ptr<drawn_frames> frames = std::make_shared<drawn_frames>();
    std::optional<std::future<bool>> input;
    int ended_at = -1;
    ~progress() { frames->abandoned.store(true); }  // before the input's future waits for its thread
  };
  auto state = std::make_shared<progress>();
  steps_.push_back({std::move(name), [state, start = std::move(start), during = std::move(during), settle](main_view_app& a) {
                      state->frames->draws.store(a.draws);
                      if (!state->input) {
                        std::vector<pointer_action> actions = start(a);
                        if (actions.empty()) return false;  // the item is not on screen yet
                        state->input = std::async(std::launch::async, [actions = std::move(actions), frames = state->frames] {
                          for (const pointer_action& action : actions) {
                            if (!run_xdotool(action.xdotool)) return false;
                            std::this_thread::sleep_for(action.pause);
                            if (!wait_for_frames(*frames, action.frames)) return false;
                          }
                          return true;
                        });
                        return false;
                      }
                      if (state->ended_at < 0) {
                        if (during) during(a);
                        if (state->input->wait_for(0s) != std::future_status::ready) return false;
                        EXPECT_TRUE(state->input->get()) << "xdotool failed, or the main view stopped drawing";
                        state->ended_at = a.draws;
                      }
                      return a.draws >= state->ended_at + settle;
                    }});
}

void panel_driver::click(const std::string& label, const std::string& window) {
  script("click " + label, [this, label, window](main_view_app&) {
    const auto centre = finder_.centre(label, window);
    if (!centre) return std::vector<pointer_action>{};
    return click_at(main_window_id(), static_cast<float>(centre->first), static_cast<float>(centre->second));
  });
}

void panel_driver::pick(const std::string& combo, const std::string& entry, const std::string& window) {
  click(combo, window);
  // The entry as the popup that opened draws it, in a popup window of its own: not where an earlier
  // popup drew it.
  forget();
  click(entry, "##Popup");
}

void panel_driver::drag_slider(const std::string& label, float min, float max, float from, float to,
                               std::function<void(main_view_app&)> during) {
  script("drag " + label,
         [this, label, min, max, from, to](main_view_app&) {
           const auto rect = finder_.find(label);
           if (!rect) return std::vector<pointer_action>{};
           const std::string window = main_window_id();
           const float y = 0.5f * (rect->Min.y + rect->Max.y);
           const float x0 = slider_x(*rect, min, max, from), x1 = slider_x(*rect, min, max, to);
           std::vector<pointer_action> actions = {{{"mousemove", "--window", window, pixel(x0), pixel(y)}, 200ms},
                                                  {{"mousedown", "1"}, 100ms}};
           constexpr int moves = 24;
           for (int i = 1; i <= moves; ++i)
             actions.push_back({{"mousemove", "--window", window, pixel(x0 + (x1 - x0) * i / moves), pixel(y)}, 40ms});
           actions.back().pause = 300ms;  // held still at the end before the release
           actions.push_back({{"mouseup", "1"}, 100ms});
           return actions;
         },
         std::move(during), 6);
}

void panel_driver::drag_across(const std::string& label, float from, float to, const std::string& window) {
  script("drag across " + label, [this, label, from, to, window](main_view_app&) {
    const auto rect = finder_.find(label, window);
    if (!rect) return std::vector<pointer_action>{};
    const std::string id = main_window_id();
    const float y = 0.5f * (rect->Min.y + rect->Max.y);
    const auto x_at = [&](float share) { return std::max(1.0f, rect->Min.x + share * rect->GetWidth()); };
    std::vector<pointer_action> actions = {{{"mousemove", "--window", id, pixel(x_at(from)), pixel(y)}, 200ms},
                                           {{"mousedown", "1"}, 100ms}};
    constexpr int moves = 16;
    for (int i = 1; i <= moves; ++i)
      actions.push_back({{"mousemove", "--window", id, pixel(x_at(from + (to - from) * i / moves)), pixel(y)}, 40ms});
    actions.back().pause = 300ms;
    actions.push_back({{"mouseup", "1"}, 100ms});
    return actions;
  }, {}, 6);
}

void panel_driver::type_into(const std::string& label, const std::string& text, const std::string& window) {
  script("type into " + label, [this, label, text, window](main_view_app&) {
    const auto centre = finder_.centre(label, window);
    if (!centre) return std::vector<pointer_action>{};
    const std::string id = main_window_id();
    std::vector<pointer_action> actions = {{{"windowfocus", "--sync", id}, 100ms}};
    for (pointer_action& a : click_at(id, static_cast<float>(centre->first), static_cast<float>(centre->second)))
      actions.push_back(std::move(a));
    // The field is active once a frame has seen the click; the selection, the text and Return each
    // reach it in frames of their own.
    actions.push_back({{"key", "--delay", "80", "ctrl+a"}, 150ms, 2});
    actions.push_back({{"type", "--delay", "80", text}, 150ms, 2});
    actions.push_back({{"key", "--delay", "80", "Return"}, 150ms, 2});
    return actions;
  });
}

void panel_driver::type_into_slider(const std::string& label, const std::string& text, const std::string& window) {
  script("type into the slider " + label, [this, label, text, window](main_view_app&) {
    const auto centre = finder_.centre(label, window);
    if (!centre) return std::vector<pointer_action>{};
    const std::string id = main_window_id();
    std::vector<pointer_action> actions = {{{"windowfocus", "--sync", id}, 100ms},
                                           {{"mousemove", "--window", id, pixel(static_cast<float>(centre->first)),
                                             pixel(static_cast<float>(centre->second))},
                                            200ms, 1},
                                           {{"keydown", "ctrl"}, 150ms, 1},
                                           {{"mousedown", "1"}, 150ms, 1},
                                           {{"mouseup", "1"}, 100ms, 1},
                                           {{"keyup", "ctrl"}, 150ms, 1},
                                           // Typed as fast as a person types: the field starts with its
                                           // text selected, and Return goes down and up within a frame.
                                           {{"type", text}, 150ms},
                                           {{"key", "Return"}, 150ms}};
    return actions;
  });
}

void panel_driver::press_key(const std::string& keysym) {
  script("press " + keysym, [keysym](main_view_app&) {
    const std::string id = main_window_id();
    return std::vector<pointer_action>{{{"windowfocus", "--sync", id}, 100ms}, {{"key", keysym}, 150ms}};
  });
}

void panel_driver::frames(int count) {
  auto since = std::make_shared<int>(-1);
  steps_.push_back({"frames", [since, count](main_view_app& a) {
                      if (*since < 0) *since = a.draws;
                      return a.draws >= *since + count;
                    }});
}

void panel_driver::forget() {
  steps_.push_back({"forget", [this](main_view_app&) {
                      finder_.forget();
                      return true;
                    }});
}

void panel_driver::shown(const std::string& label, const std::string& window) {
  steps_.push_back({"shown " + label, [this, label, window](main_view_app&) { return finder_.find(label, window).has_value(); }});
}

}  // namespace kd::test
