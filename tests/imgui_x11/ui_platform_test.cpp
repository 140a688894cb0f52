// The platform layer on real GLFW windows under X, driven through the callbacks it installed: events
// reach the UI context of their own window, the context current before an event is current after it,
// the shell's scroll hook can take the wheel, repeats add no press, a click inside one frame is seen
// (and the modifier let go with it), and nothing happens once the layer is shut down.
#include <gtest/gtest.h>

#include <GLFW/glfw3.h>

#include <cstdlib>
#include <string>

#include "system/backends/kavo_imgui_impl_glfw.h"
#include "tests/support/prerequisite.h"

namespace {

// Exercises the platform layer by calling the callbacks it installed directly, so no X input has
// to be produced. make_window_ui pairs a hidden window with a UI context of its own, installed_on
// reads the layer's callbacks back, and ui_frame runs a frame over the input they delivered. The
// current ImGui context is global state shared by all of this: ui_frame leaves its argument
// current, while make_window_ui restores the one it found. The gamepad test stands apart and maps
// a plain state struct into an array without any window.
struct window_ui {
  GLFWwindow* window = nullptr;
  ImGuiContext* context = nullptr;
};

window_ui make_window_ui(const char* title) {
  // Nothing is drawn to these windows, so they get no GL context and stay hidden. Hints are global
  // in GLFW and stick to later windows, hence the reset after the creation.
  glfwWindowHint(GLFW_CLIENT_API, GLFW_NO_API);
  glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
  window_ui w;
  w.window = glfwCreateWindow(200, 150, title, nullptr, nullptr);
  glfwDefaultWindowHints();
  ImGuiContext* previous = ImGui::GetCurrentContext();
  w.context = ImGui::CreateContext();
  // CreateContext makes the new context current only if there was none, so it is set explicitly
  // before the io and the layer's Init are used. The previous one comes back at the end.
  ImGui::SetCurrentContext(w.context);
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window settings, so no state passes from one
  // run to the next.
  io.IniFilename = nullptr;
  unsigned char* pixels = nullptr;
  int width = 0, height = 0;
  // ImGui::NewFrame needs a built font atlas and there is no renderer here to build it. Asking for
  // the pixels does so; the pixels themselves are not used.
  io.Fonts->GetTexDataAsAlpha8(&pixels, &width, &height);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(intptr_t{1}));
  ImGui_ImplKavoGlfw_Init(w.window);
  ImGui::SetCurrentContext(previous);
  return w;
}

// Shutdown works on the current context and puts the window's earlier callbacks back, so it must
// come before both the context and the window are destroyed. Afterwards no context is current.
void destroy_window_ui(window_ui& w) {
  ImGui::SetCurrentContext(w.context);
  ImGui_ImplKavoGlfw_Shutdown();
  ImGui::DestroyContext(w.context);
  glfwDestroyWindow(w.window);
}

// The callbacks the layer installed on a window, read back from GLFW.
struct installed {
  GLFWkeyfun key;
  GLFWcharfun character;
  GLFWmousebuttonfun button;
  GLFWcursorposfun cursor;
  GLFWscrollfun scroll;
  GLFWwindowfocusfun focus;
};

// GLFW has no getter for callbacks: each setter returns the one it replaces. So every callback is
// swapped for null and put back at once, with no event polled in between, which leaves the window
// as it was.
installed installed_on(GLFWwindow* window) {
  installed i;
  i.key = glfwSetKeyCallback(window, nullptr);
  glfwSetKeyCallback(window, i.key);
  i.character = glfwSetCharCallback(window, nullptr);
  glfwSetCharCallback(window, i.character);
  i.button = glfwSetMouseButtonCallback(window, nullptr);
  glfwSetMouseButtonCallback(window, i.button);
  i.cursor = glfwSetCursorPosCallback(window, nullptr);
  glfwSetCursorPosCallback(window, i.cursor);
  i.scroll = glfwSetScrollCallback(window, nullptr);
  glfwSetScrollCallback(window, i.scroll);
  i.focus = glfwSetWindowFocusCallback(window, nullptr);
  glfwSetWindowFocusCallback(window, i.focus);
  return i;
}

// Makes the context current and leaves it so; checks after a call read this context. Render only
// closes the frame here, and its draw data is dropped.
void ui_frame(ImGuiContext* context) {
  ImGui::SetCurrentContext(context);
  ImGui_ImplKavoGlfw_NewFrame();
  ImGui::NewFrame();
  ImGui::Render();
}

class ui_platform : public testing::Test {
 protected:
  void SetUp() override {
    // Each test calls glfwInit again, which returns GLFW_TRUE at once when GLFW is already
    // initialised.
    KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr && glfwInit() == GLFW_TRUE);
    one = make_window_ui("one");
    two = make_window_ui("two");
    ASSERT_NE(one.window, nullptr);
    ASSERT_NE(two.window, nullptr);
    ImGui::SetCurrentContext(one.context);
  }
  // GoogleTest also runs this after a SetUp that skipped or failed, so a null context marks a
  // window UI that was never made, or that a test has already destroyed itself.
  void TearDown() override {
    if (one.context != nullptr) destroy_window_ui(one);
    if (two.context != nullptr) destroy_window_ui(two);
    ImGui::SetCurrentContext(nullptr);
  }
  window_ui one, two;
};

TEST_F(ui_platform, each_event_reaches_only_the_context_of_its_window_and_the_current_one_stays) {
  // The callbacks are called with window two while context one is current, so the layer has to
  // find the context from the window and not from ImGui's current one.
  const installed on_two = installed_on(two.window);
  const struct {
    const char* name;
    std::function<void()> send;                // into window two
    std::function<bool(const ImGuiIO&)> seen;  // in a context's io
  } cases[] = {
      {"key", [&] { on_two.key(two.window, GLFW_KEY_A, 0, GLFW_PRESS, 0); }, [](const ImGuiIO& io) { return io.KeysDown[GLFW_KEY_A]; }},
      {"modifier", [&] { on_two.key(two.window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, GLFW_MOD_CONTROL); },
       [](const ImGuiIO& io) { return io.KeyCtrl; }},
      {"character", [&] { on_two.character(two.window, 'x'); },
       [](const ImGuiIO& io) { return !io.InputQueueCharacters.empty() && io.InputQueueCharacters.back() == 'x'; }},
      {"mouse position", [&] { on_two.cursor(two.window, 33.0, 44.0); },
       [](const ImGuiIO& io) { return io.MousePos.x == 33.0f && io.MousePos.y == 44.0f; }},
      {"mouse button", [&] { on_two.button(two.window, GLFW_MOUSE_BUTTON_RIGHT, GLFW_PRESS, 0); },
       [](const ImGuiIO& io) { return io.MouseDown[1]; }},
      {"wheel", [&] { on_two.scroll(two.window, 0.5, -2.0); },
       [](const ImGuiIO& io) { return io.MouseWheel == -2.0f && io.MouseWheelH == 0.5f; }},
  };
  // No frame runs between the cases, so what they leave in window two's io adds up, while window
  // one's io and its queued-input flag must stay untouched to the end.
  for (const auto& c : cases) {
    ImGui::SetCurrentContext(one.context);
    c.send();
    EXPECT_EQ(ImGui::GetCurrentContext(), one.context) << c.name << ": the current context is put back";
    ImGui::SetCurrentContext(two.context);
    EXPECT_TRUE(c.seen(ImGui::GetIO())) << c.name << " reaches window two's context";
    EXPECT_TRUE(ImGui_ImplKavoGlfw_HasQueuedInputEvents()) << c.name;
    ImGui::SetCurrentContext(one.context);
    EXPECT_FALSE(c.seen(ImGui::GetIO())) << c.name << " stays out of window one's context";
    EXPECT_FALSE(ImGui_ImplKavoGlfw_HasQueuedInputEvents()) << c.name;
  }
  // ui_frame leaves context two current, so the check below reads the flag of the window that had
  // the input.
  ui_frame(two.context);
  EXPECT_FALSE(ImGui_ImplKavoGlfw_HasQueuedInputEvents()) << "a new frame clears the flag";
}

TEST_F(ui_platform, scroll_hook_true_keeps_the_wheel_from_the_ui_and_false_passes_it_on) {
  // The hook lambda captures nothing and reaches these two through static storage.
  static int hook_calls = 0;
  static bool take = false;
  ImGui::SetCurrentContext(one.context);
  ImGui_ImplKavoGlfw_SetScrollEventHandler([](GLFWwindow*, double, double) {
    ++hook_calls;
    return take;
  });
  const installed on_one = installed_on(one.window);
  for (const bool taken : {true, false}) {
    take = taken;
    // No frame runs here to consume the wheel, so it is zeroed by hand. With the hook taking the
    // event it stays 0; with the hook passing it on, the 1.0 arrives.
    ImGui::GetIO().MouseWheel = 0.0f;
    on_one.scroll(one.window, 0.0, 1.0);
    EXPECT_EQ(ImGui::GetIO().MouseWheel, taken ? 0.0f : 1.0f) << (taken ? "hook takes it" : "hook passes it on");
  }
  // The hook is asked for both events, including the one it passes on.
  EXPECT_EQ(hook_calls, 2);
}

TEST_F(ui_platform, a_repeat_gives_no_second_press_and_a_click_within_one_frame_is_seen) {
  const installed on_one = installed_on(one.window);
  // A frame with the key up comes first, so the next one sees a change from up to down.
  ui_frame(one.context);
  on_one.key(one.window, GLFW_KEY_ENTER, 0, GLFW_PRESS, 0);
  ui_frame(one.context);
  EXPECT_TRUE(ImGui::IsKeyPressed(GLFW_KEY_ENTER, false));
  // With repeat set to false, IsKeyPressed is true only in the frame where the key goes down. A
  // repeat must leave the key held without starting that anew.
  on_one.key(one.window, GLFW_KEY_ENTER, 0, GLFW_REPEAT, 0);
  ui_frame(one.context);
  EXPECT_FALSE(ImGui::IsKeyPressed(GLFW_KEY_ENTER, false)) << "a repeat is no new press";
  EXPECT_TRUE(ImGui::IsKeyDown(GLFW_KEY_ENTER));

  // Down and up before the next frame, as a fast click (or xdotool) delivers them.
  on_one.button(one.window, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, 0);
  // The button is already up when the next frame starts. If the layer only handed over the latest
  // state, the click would be lost; instead the press shows in one frame and the release in the
  // one after.
  on_one.button(one.window, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, 0);
  ui_frame(one.context);
  EXPECT_TRUE(ImGui::IsMouseClicked(ImGuiMouseButton_Left)) << "the frame sees the press";
  ui_frame(one.context);
  EXPECT_TRUE(ImGui::IsMouseReleased(ImGuiMouseButton_Left)) << "the next frame the release";
  ui_frame(one.context);
  EXPECT_FALSE(ImGui::IsMouseDown(ImGuiMouseButton_Left));
}

// A modifier held since an earlier frame and let go right after a key or click it modifies, all before
// the next frame (Ctrl+A or a Ctrl-click within one slow frame): that frame sees the modifier with it.
TEST_F(ui_platform, a_modifier_let_go_with_its_shortcut_within_one_frame_is_still_down_for_it) {
  const installed on_one = installed_on(one.window);
  struct row {
    const char* what;
    // Plain function pointers, so the lambdas below cannot capture and get the callbacks and the
    // window as arguments.
    void (*press_and_release)(const installed&, GLFWwindow*);
    bool (*seen)();
  };
  const row rows[] = {
      {"Ctrl+A",
       [](const installed& on, GLFWwindow* w) {
         on.key(w, GLFW_KEY_A, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
         on.key(w, GLFW_KEY_A, 0, GLFW_RELEASE, GLFW_MOD_CONTROL);
       },
       [] { return ImGui::IsKeyPressed(GLFW_KEY_A, false); }},
      {"Ctrl-click",
       [](const installed& on, GLFWwindow* w) {
         on.button(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_PRESS, GLFW_MOD_CONTROL);
         on.button(w, GLFW_MOUSE_BUTTON_LEFT, GLFW_RELEASE, GLFW_MOD_CONTROL);
       },
       [] { return ImGui::IsMouseClicked(ImGuiMouseButton_Left); }},
  };
  for (const row& r : rows) {
    on_one.key(one.window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
    // Two frames put the press of Ctrl well before the shortcut, so the modifier counts as held
    // and not as newly pressed.
    ui_frame(one.context);
    ui_frame(one.context);
    ASSERT_TRUE(ImGui::GetIO().KeyCtrl) << r.what;
    r.press_and_release(on_one, one.window);
    // Ctrl goes up after the key or button but before any frame, so its release has to be held
    // back for one frame along with theirs.
    on_one.key(one.window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
    ui_frame(one.context);
    EXPECT_TRUE(r.seen()) << r.what;
    EXPECT_TRUE(ImGui::GetIO().KeyCtrl) << r.what << ": the frame that sees it sees the modifier down";
    ui_frame(one.context);
    EXPECT_FALSE(ImGui::GetIO().KeyCtrl) << r.what << ": the next frame sees it up";
    ui_frame(one.context);
  }
  // A modifier let go with no press beside it is up in the very next frame.
  on_one.key(one.window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_PRESS, GLFW_MOD_CONTROL);
  ui_frame(one.context);
  ui_frame(one.context);
  // The counterpart to the rows above: with no press in the same frame, holding the release back
  // would leave Ctrl down a frame too long.
  on_one.key(one.window, GLFW_KEY_LEFT_CONTROL, 0, GLFW_RELEASE, 0);
  ui_frame(one.context);
  EXPECT_FALSE(ImGui::GetIO().KeyCtrl);
}

TEST_F(ui_platform, clipboard_round_trips_through_glfw) {
  ImGui::SetCurrentContext(one.context);
  // Four of the letters take two bytes in UTF-8, so text cut or converted by single bytes would
  // not compare equal.
  ImGui::SetClipboardText("zażółć 123");
  EXPECT_STREQ(ImGui::GetClipboardText(), "zażółć 123");
}

TEST_F(ui_platform, after_shutdown_its_callbacks_do_nothing_and_the_earlier_ones_are_back) {
  // Read before the shutdown, because afterwards the window no longer holds them. Calling them
  // later stands for an event that still arrives through an old pointer.
  const installed on_two = installed_on(two.window);
  ImGui::SetCurrentContext(two.context);
  ImGui_ImplKavoGlfw_Shutdown();
  EXPECT_EQ(glfwSetKeyCallback(two.window, nullptr), nullptr) << "the callbacks before the layer (none) are back";
  ImGuiIO& io = ImGui::GetIO();
  on_two.key(two.window, GLFW_KEY_B, 0, GLFW_PRESS, 0);
  on_two.character(two.window, 'q');
  on_two.cursor(two.window, 5.0, 6.0);
  on_two.scroll(two.window, 0.0, 3.0);
  on_two.focus(two.window, 1);
  EXPECT_FALSE(io.KeysDown[GLFW_KEY_B]);
  EXPECT_TRUE(io.InputQueueCharacters.empty());
  EXPECT_EQ(io.MouseWheel, 0.0f);
  // destroy_window_ui would shut the layer down a second time, so the rest is undone by hand, and
  // the null context keeps TearDown away from it.
  ImGui::DestroyContext(two.context);
  two.context = nullptr;
  glfwDestroyWindow(two.window);
}

TEST(ui_platform_gamepad, buttons_and_left_stick_map_to_navigation_inputs) {
  GLFWgamepadstate state{};
  state.buttons[GLFW_GAMEPAD_BUTTON_A] = GLFW_PRESS;
  state.buttons[GLFW_GAMEPAD_BUTTON_LEFT_BUMPER] = GLFW_PRESS;
  state.buttons[GLFW_GAMEPAD_BUTTON_DPAD_UP] = GLFW_PRESS;
  // One signed axis feeds two inputs that are not negative: X at -0.5 gives left 0.5 and right 0.
  // GLFW's Y axis grows downwards, so 1.0 means down.
  state.axes[GLFW_GAMEPAD_AXIS_LEFT_X] = -0.5f;
  state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y] = 1.0f;
  // The trigger is fully pressed to show that it does not reach FocusNext, which is expected to
  // stay 0.
  state.axes[GLFW_GAMEPAD_AXIS_RIGHT_TRIGGER] = 1.0f;
  float nav[ImGuiNavInput_COUNT] = {};
  ImGui_ImplKavoGlfw_MapGamepad(state, nav);
  const struct {
    ImGuiNavInput input;
    float value;
  } expected[] = {{ImGuiNavInput_Activate, 1}, {ImGuiNavInput_Cancel, 0},     {ImGuiNavInput_FocusPrev, 1},
                  {ImGuiNavInput_TweakSlow, 1}, {ImGuiNavInput_FocusNext, 0},  {ImGuiNavInput_DpadUp, 1},
                  {ImGuiNavInput_DpadDown, 0},  {ImGuiNavInput_LStickLeft, 0.5f}, {ImGuiNavInput_LStickRight, 0},
                  {ImGuiNavInput_LStickDown, 1}, {ImGuiNavInput_LStickUp, 0}};
  for (const auto& e : expected) EXPECT_FLOAT_EQ(nav[e.input], e.value) << "navigation input " << e.input;
}

}  // namespace
