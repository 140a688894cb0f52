/*
 * Feeds GLFW window events and per-frame state into dear imgui's io. Init creates one layer per
 * window and context pair, and the callbacks find it by window through layers(), while the public
 * functions find it through the current context's io. Callbacks write key, button, position and
 * wheel state as events arrive; NewFrame then sets size and time, applies releases that were held
 * back, and updates cursor and gamepad. A release is held back when no frame has yet seen a press
 * that came before it, so short presses are not lost.
 */
#include "system/backends/kavo_imgui_impl_glfw.h"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstring>
#include <vector>

#include "core/log/logger.h"

namespace {

// The size of io.MouseDown; events for higher buttons are dropped.
constexpr int mouse_buttons = 5;
// KeysDown is indexed directly by GLFW key code, so this is the bound every code is checked
// against.
constexpr int keys = IM_ARRAYSIZE(ImGuiIO::KeysDown);

// A press and its release within one frame: the frame must still see the button or key down once (a
// quick Return would otherwise never end a text field, a quick R never reach the shortcuts).
struct quick_press {
  bool just_pressed = false;     // no frame has started since the press
  bool release_pending = false;  // released before any frame saw it down
  bool release_due = false;      // the frame that saw it down has started: the next one sees it up
};

// Also cancels a release still held back: press, release, press within one frame leaves the key
// down.
void pressed_now(quick_press& p) { p = {true, false, false}; }

// False when the release must wait for a frame: the frame has yet to see its press, or a press of
// another key or button made while it was down. A modifier let go just after its shortcut's key (Ctrl+A
// typed within one slow frame) is still down in the frame that sees the key.
bool release_now(quick_press& p, bool pressed_since_frame) {
  // Example: Ctrl went down some frames ago, then A is pressed and Ctrl released before the next
  // frame. Ctrl's own just_pressed is false, but pressed_since_frame is true, so its release waits
  // and the frame sees Ctrl+A.
  if (!p.just_pressed && !pressed_since_frame) return true;
  p.release_pending = true;
  return false;
}

// At the start of a frame: true when a held-back release applies from this frame on.
bool frame_started(quick_press& p) {
  // Read before it is overwritten, which gives the one-frame delay. Press and release before frame
  // 1: frame 1 moves release_pending to release_due and returns false, so the key is down; frame 2
  // returns true and the key goes up.
  const bool due = p.release_due;
  p.release_due = p.release_pending;
  p.release_pending = false;
  p.just_pressed = false;
  return due;
}

// Created by Init and freed by Shutdown. Both io.BackendPlatformUserData and layers() point at it,
// so both must be cleared before it is deleted.
struct ImGui_ImplKavoGlfw_Data {
  ImGuiContext* Context = nullptr;
  GLFWwindow* Window = nullptr;
  ImGui_ImplKavoGlfw_ScrollHandler ScrollEventHandler = nullptr;
  // Start of the last frame in steady_seconds; 0 means no frame has run yet.
  double Time = 0.0;
  // Several slots hold the same arrow cursor, which matters when they are destroyed.
  GLFWcursor* MouseCursors[ImGuiMouseCursor_COUNT] = {};
  GLFWcursor* LastCursor = nullptr;
  // Whether this layer hid the cursor, so the input mode is changed only on a transition.
  bool CursorHidden = false;
  quick_press MousePresses[mouse_buttons] = {};
  quick_press KeyPresses[keys] = {};
  // Set by every callback, even for events the UI does not get; cleared by NewFrame.
  bool InputSinceNewFrame = false;
  bool PressSinceNewFrame = false;  // a key or button went down since the last frame started
  bool SwallowNextChar = false;  // the press a key equivalent took may still type a character
  // The callbacks found on the window at Init: called first on each event, and put back by
  // Shutdown. Null where there was none.
  GLFWkeyfun PrevKey = nullptr;
  GLFWcharfun PrevChar = nullptr;
  GLFWmousebuttonfun PrevMouseButton = nullptr;
  GLFWcursorposfun PrevCursorPos = nullptr;
  GLFWscrollfun PrevScroll = nullptr;
  GLFWwindowfocusfun PrevFocus = nullptr;
  GLFWcursorenterfun PrevCursorEnter = nullptr;
};

// Which layer each window belongs to: GLFW's user pointer is the shell's, not ours. Main thread only.
std::vector<ImGui_ImplKavoGlfw_Data*>& layers() {
  static std::vector<ImGui_ImplKavoGlfw_Data*> all;
  return all;
}

// Null before Init and after Shutdown, and each callback then returns at once.
ImGui_ImplKavoGlfw_Data* layer_of(GLFWwindow* window) {
  for (ImGui_ImplKavoGlfw_Data* bd : layers()) {
    if (bd->Window == window) return bd;
  }
  return nullptr;
}

ImGui_ImplKavoGlfw_Data* current_layer() {
  return ImGui::GetCurrentContext() != nullptr ? static_cast<ImGui_ImplKavoGlfw_Data*>(ImGui::GetIO().BackendPlatformUserData)
                                               : nullptr;
}

// The epoch is arbitrary, so only differences between two readings mean anything.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Derived from KeysDown and not from the event's mods, so a modifier whose release is held back
// still counts as down. Must run after any change to KeysDown.
void update_modifiers(ImGuiIO& io) {
  io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
  io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
  io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
  io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

ImGui_ImplKavoGlfw_KeyEquivalentHandler g_key_equivalent_handler = nullptr;

void key_callback(GLFWwindow* window, int key, int scancode, int action, int mods) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  // The earlier callback runs before the context switch, so it sees the context that was current
  // when the event came.
  if (bd->PrevKey != nullptr) bd->PrevKey(window, key, scancode, action, mods);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  if (action == GLFW_PRESS) {
    // Assigned on every press, so a taken press that typed no character cannot swallow the
    // character of a later, ordinary press.
    bd->SwallowNextChar = g_key_equivalent_handler != nullptr && g_key_equivalent_handler(window, key, scancode, mods);
    // Returns before KeysDown changes, so the UI never sees this key go down.
    if (bd->SwallowNextChar) return;
  }
  ImGuiIO& io = ImGui::GetIO();
  // A repeat is the same key still down: no second press.
  if (action == GLFW_REPEAT || key < 0 || key >= keys) return;
  if (action == GLFW_PRESS) {
    // Set at once; only releases are ever delayed.
    io.KeysDown[key] = true;
    pressed_now(bd->KeyPresses[key]);
    bd->PressSinceNewFrame = true;
  } else if (release_now(bd->KeyPresses[key], bd->PressSinceNewFrame)) {
    io.KeysDown[key] = false;
  }
  update_modifiers(io);
}

void char_callback(GLFWwindow* window, unsigned int codepoint) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  if (bd->PrevChar != nullptr) bd->PrevChar(window, codepoint);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  // Relies on GLFW sending the key event before the character it types. One character is dropped,
  // then the flag is spent.
  if (bd->SwallowNextChar) {
    bd->SwallowNextChar = false;
    return;
  }
  ImGui::GetIO().AddInputCharacter(codepoint);
}

void mouse_button_callback(GLFWwindow* window, int button, int action, int mods) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  if (bd->PrevMouseButton != nullptr) bd->PrevMouseButton(window, button, action, mods);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  if (button < 0 || button >= mouse_buttons) return;
  ImGuiIO& io = ImGui::GetIO();
  if (action == GLFW_PRESS) {
    io.MouseDown[button] = true;
    pressed_now(bd->MousePresses[button]);
    // Shared with the keys: a modifier released after a click in the same frame is held back too,
    // so a Ctrl+click keeps its Ctrl.
    bd->PressSinceNewFrame = true;
  } else if (action == GLFW_RELEASE && release_now(bd->MousePresses[button], bd->PressSinceNewFrame)) {
    io.MouseDown[button] = false;
  }
}

void cursor_pos_callback(GLFWwindow* window, double x, double y) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  if (bd->PrevCursorPos != nullptr) bd->PrevCursorPos(window, x, y);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  // Window coordinates, the same units as the DisplaySize that NewFrame sets.
  ImGui::GetIO().MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

void scroll_callback(GLFWwindow* window, double x_offset, double y_offset) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  if (bd->PrevScroll != nullptr) bd->PrevScroll(window, x_offset, y_offset);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  // The hook comes after the earlier callback but before the UI; when it takes the event the wheel
  // values stay untouched.
  if (bd->ScrollEventHandler != nullptr && bd->ScrollEventHandler(window, x_offset, y_offset)) return;
  ImGuiIO& io = ImGui::GetIO();
  // Added, not assigned, because several scroll events can arrive before one frame.
  io.MouseWheelH += static_cast<float>(x_offset);
  io.MouseWheel += static_cast<float>(y_offset);
}

void focus_callback(GLFWwindow* window, int focused) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  if (bd->PrevFocus != nullptr) bd->PrevFocus(window, focused);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  ImGui::GetIO().AddFocusEvent(focused != 0);
}

void cursor_enter_callback(GLFWwindow* window, int entered) {
  ImGui_ImplKavoGlfw_Data* bd = layer_of(window);
  if (bd == nullptr) return;
  if (bd->PrevCursorEnter != nullptr) bd->PrevCursorEnter(window, entered);
  ImGui_ImplKavoGlfw_ContextScope scope(bd->Context);
  bd->InputSinceNewFrame = true;
  ImGuiIO& io = ImGui::GetIO();
  if (entered == 0) {
    // The library's value for no mouse position, so nothing stays hovered after the cursor leaves.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    return;
  }
  double x = 0.0;
  double y = 0.0;
  // Replaces the no-position value right away, without waiting for the next cursor movement.
  glfwGetCursorPos(window, &x, &y);
  io.MousePos = ImVec2(static_cast<float>(x), static_cast<float>(y));
}

// user_data is the window Init stored in ClipboardUserData. The returned string belongs to GLFW
// and must not be freed.
const char* get_clipboard(void* user_data) { return glfwGetClipboardString(static_cast<GLFWwindow*>(user_data)); }
void set_clipboard(void* user_data, const char* text) { glfwSetClipboardString(static_cast<GLFWwindow*>(user_data), text); }

// Tells the library which KeysDown index stands for each of its named keys. The indices are plain
// GLFW codes because key_callback stores by code.
void fill_key_map(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = GLFW_KEY_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = GLFW_KEY_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = GLFW_KEY_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = GLFW_KEY_UP;
  io.KeyMap[ImGuiKey_DownArrow] = GLFW_KEY_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = GLFW_KEY_PAGE_UP;
  io.KeyMap[ImGuiKey_PageDown] = GLFW_KEY_PAGE_DOWN;
  io.KeyMap[ImGuiKey_Home] = GLFW_KEY_HOME;
  io.KeyMap[ImGuiKey_End] = GLFW_KEY_END;
  io.KeyMap[ImGuiKey_Insert] = GLFW_KEY_INSERT;
  io.KeyMap[ImGuiKey_Delete] = GLFW_KEY_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = GLFW_KEY_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = GLFW_KEY_SPACE;
  io.KeyMap[ImGuiKey_Enter] = GLFW_KEY_ENTER;
  io.KeyMap[ImGuiKey_Escape] = GLFW_KEY_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = GLFW_KEY_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = GLFW_KEY_A;
  io.KeyMap[ImGuiKey_C] = GLFW_KEY_C;
  io.KeyMap[ImGuiKey_V] = GLFW_KEY_V;
  io.KeyMap[ImGuiKey_X] = GLFW_KEY_X;
  io.KeyMap[ImGuiKey_Y] = GLFW_KEY_Y;
  io.KeyMap[ImGuiKey_Z] = GLFW_KEY_Z;
}

void make_cursors(ImGui_ImplKavoGlfw_Data& bd) {
  // GLFW 3.3 has six standard shapes; resize-all, the diagonals and not-allowed show the arrow.
  GLFWcursor* arrow = glfwCreateStandardCursor(GLFW_ARROW_CURSOR);
  // Every slot gets the arrow first, then the shapes GLFW has replace theirs. A shape that could
  // not be created is null, and update_cursor falls back to the arrow.
  for (GLFWcursor*& cursor : bd.MouseCursors) cursor = arrow;
  bd.MouseCursors[ImGuiMouseCursor_TextInput] = glfwCreateStandardCursor(GLFW_IBEAM_CURSOR);
  bd.MouseCursors[ImGuiMouseCursor_ResizeNS] = glfwCreateStandardCursor(GLFW_VRESIZE_CURSOR);
  bd.MouseCursors[ImGuiMouseCursor_ResizeEW] = glfwCreateStandardCursor(GLFW_HRESIZE_CURSOR);
  bd.MouseCursors[ImGuiMouseCursor_Hand] = glfwCreateStandardCursor(GLFW_HAND_CURSOR);
}

// Gathers each cursor once before destroying: the arrow fills several slots, and destroying it
// once per slot would free it twice.
void destroy_cursors(ImGui_ImplKavoGlfw_Data& bd) {
  std::vector<GLFWcursor*> distinct;
  for (GLFWcursor* cursor : bd.MouseCursors) {
    if (cursor != nullptr && std::find(distinct.begin(), distinct.end(), cursor) == distinct.end()) distinct.push_back(cursor);
  }
  for (GLFWcursor* cursor : distinct) glfwDestroyCursor(cursor);
}

// This frame sees a quick press; the next one its release.
void update_quick_presses(ImGui_ImplKavoGlfw_Data& bd, ImGuiIO& io) {
  // frame_started must run for every button and key on each frame, pressed or not, since it also
  // clears just_pressed.
  for (int b = 0; b < mouse_buttons; ++b) {
    if (frame_started(bd.MousePresses[b])) io.MouseDown[b] = false;
  }
  bool released = false;
  for (int k = 0; k < keys; ++k) {
    if (!frame_started(bd.KeyPresses[k])) continue;
    io.KeysDown[k] = false;
    released = true;
  }
  // Once after the loop, as one of the released keys may be a modifier.
  if (released) update_modifiers(io);
}

void update_cursor(ImGui_ImplKavoGlfw_Data& bd, const ImGuiIO& io) {
  // The application has turned cursor changes off, or has captured the mouse; setting a mode here
  // would end the capture.
  if ((io.ConfigFlags & ImGuiConfigFlags_NoMouseCursorChange) != 0 ||
      glfwGetInputMode(bd.Window, GLFW_CURSOR) == GLFW_CURSOR_DISABLED) {
    return;
  }
  const ImGuiMouseCursor wanted = ImGui::GetMouseCursor();
  // Either the library draws the cursor itself or none is wanted. None is -1, so this must return
  // before MouseCursors is indexed.
  if (io.MouseDrawCursor || wanted == ImGuiMouseCursor_None) {
    if (!bd.CursorHidden) glfwSetInputMode(bd.Window, GLFW_CURSOR, GLFW_CURSOR_HIDDEN);
    bd.CursorHidden = true;
    return;
  }
  GLFWcursor* cursor = bd.MouseCursors[wanted] != nullptr ? bd.MouseCursors[wanted] : bd.MouseCursors[ImGuiMouseCursor_Arrow];
  // GLFW is called only when the shape changes. LastCursor starts null, so the first frame sets
  // it.
  if (cursor != bd.LastCursor) {
    glfwSetCursor(bd.Window, cursor);
    bd.LastCursor = cursor;
  }
  // After the shape is set, so the cursor reappears with the right one.
  if (bd.CursorHidden) glfwSetInputMode(bd.Window, GLFW_CURSOR, GLFW_CURSOR_NORMAL);
  bd.CursorHidden = false;
}

void update_gamepad(ImGuiIO& io) {
  // Cleared each frame because MapGamepad writes only pressed buttons; without this a released
  // button would stay active.
  std::memset(io.NavInputs, 0, sizeof(io.NavInputs));
  // Dropped first and set again only when a gamepad answers, so unplugging one shows in the next
  // frame.
  io.BackendFlags &= ~ImGuiBackendFlags_HasGamepad;
  for (int joystick = GLFW_JOYSTICK_1; joystick <= GLFW_JOYSTICK_LAST; ++joystick) {
    GLFWgamepadstate state;
    if (glfwJoystickIsGamepad(joystick) != GLFW_TRUE || glfwGetGamepadState(joystick, &state) != GLFW_TRUE) continue;
    ImGui_ImplKavoGlfw_MapGamepad(state, io.NavInputs);
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    return;  // the first connected one
  }
}

}  // namespace

ImGui_ImplKavoGlfw_ContextScope::ImGui_ImplKavoGlfw_ContextScope(ImGuiContext* context)
    : previous_(ImGui::GetCurrentContext()) {
  // A null context leaves the current one in place, and switched_ stays false so the destructor
  // does nothing.
  if (context != nullptr && context != previous_) {
    ImGui::SetCurrentContext(context);
    switched_ = true;
  }
}

ImGui_ImplKavoGlfw_ContextScope::~ImGui_ImplKavoGlfw_ContextScope() {
  // previous_ may be null, in which case no context is current again afterwards.
  if (switched_) ImGui::SetCurrentContext(previous_);
}

// Needs a current context, since GetIO is used before any check. On failure nothing has been
// changed on the window or in io.
bool ImGui_ImplKavoGlfw_Init(GLFWwindow* window) {
  IMGUI_CHECKVERSION();
  ImGuiIO& io = ImGui::GetIO();
  // A second layer on one window or one context would take the other's callbacks and state.
  if (window == nullptr || io.BackendPlatformUserData != nullptr || layer_of(window) != nullptr) {
    kavo::core::log()->error("ImGui_ImplKavoGlfw_Init: {}", window == nullptr ? "no window"
                                                          : io.BackendPlatformUserData != nullptr
                                                              ? "the context already has a platform layer"
                                                              : "the window already has a platform layer");
    return false;
  }
  auto* bd = IM_NEW(ImGui_ImplKavoGlfw_Data)();
  bd->Context = ImGui::GetCurrentContext();
  bd->Window = window;
  io.BackendPlatformUserData = bd;
  io.BackendPlatformName = "kavo_imgui_impl_glfw";
  io.BackendFlags |= ImGuiBackendFlags_HasMouseCursors;
  fill_key_map(io);
  io.SetClipboardTextFn = set_clipboard;
  io.GetClipboardTextFn = get_clipboard;
  io.ClipboardUserData = window;
  make_cursors(*bd);
  // Before the callbacks are installed, because they look the layer up in this list.
  layers().push_back(bd);

  // Each setter returns the callback it replaces, which is kept for chaining and for Shutdown.
  bd->PrevKey = glfwSetKeyCallback(window, key_callback);
  bd->PrevChar = glfwSetCharCallback(window, char_callback);
  bd->PrevMouseButton = glfwSetMouseButtonCallback(window, mouse_button_callback);
  bd->PrevCursorPos = glfwSetCursorPosCallback(window, cursor_pos_callback);
  bd->PrevScroll = glfwSetScrollCallback(window, scroll_callback);
  bd->PrevFocus = glfwSetWindowFocusCallback(window, focus_callback);
  bd->PrevCursorEnter = glfwSetCursorEnterCallback(window, cursor_enter_callback);
  return true;
}

// Works on the current context's layer and does nothing without one, so a second call is harmless.
// The window must still exist, as its callbacks are restored here.
void ImGui_ImplKavoGlfw_Shutdown() {
  ImGui_ImplKavoGlfw_Data* bd = current_layer();
  if (bd == nullptr) return;
  GLFWwindow* window = bd->Window;
  glfwSetKeyCallback(window, bd->PrevKey);
  glfwSetCharCallback(window, bd->PrevChar);
  glfwSetMouseButtonCallback(window, bd->PrevMouseButton);
  glfwSetCursorPosCallback(window, bd->PrevCursorPos);
  glfwSetScrollCallback(window, bd->PrevScroll);
  glfwSetWindowFocusCallback(window, bd->PrevFocus);
  glfwSetCursorEnterCallback(window, bd->PrevCursorEnter);
  destroy_cursors(*bd);
  // Out of the list before the delete below, so layer_of cannot return a freed layer.
  std::erase(layers(), bd);

  ImGuiIO& io = ImGui::GetIO();
  io.BackendPlatformName = nullptr;
  io.BackendPlatformUserData = nullptr;
  // Only the flags this layer sets are cleared; those of a renderer stay.
  io.BackendFlags &= ~(ImGuiBackendFlags_HasMouseCursors | ImGuiBackendFlags_HasGamepad);
  io.SetClipboardTextFn = nullptr;
  io.GetClipboardTextFn = nullptr;
  io.ClipboardUserData = nullptr;
  IM_DELETE(bd);
}

void ImGui_ImplKavoGlfw_NewFrame() {
  ImGui_ImplKavoGlfw_Data* bd = current_layer();
  if (bd == nullptr) return;  // not initialised for this context: the frame keeps the io it has
  ImGuiIO& io = ImGui::GetIO();
  int width = 0;
  int height = 0;
  int fb_width = 0;
  int fb_height = 0;
  glfwGetWindowSize(bd->Window, &width, &height);
  glfwGetFramebufferSize(bd->Window, &fb_width, &fb_height);
  io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
  // A minimised window can report size 0, and the last scale is then kept instead of dividing by
  // zero. Example: a 1280 wide window with a 2560 wide framebuffer gives a scale of 2.
  if (width > 0 && height > 0) {
    io.DisplayFramebufferScale = ImVec2(static_cast<float>(fb_width) / static_cast<float>(width),
                                        static_cast<float>(fb_height) / static_cast<float>(height));
  }
  // The first frame, with Time still 0, has nothing to measure from and reports 1/60 s.
  const double now = steady_seconds();
  // The library refuses a frame that takes no time; two frames within the clock's resolution get 1 us.
  io.DeltaTime = bd->Time > 0.0 ? static_cast<float>(std::max(now - bd->Time, 1e-6)) : 1.0f / 60.0f;
  bd->Time = now;
  // Must run before PressSinceNewFrame is cleared below and before the UI reads io, as it decides
  // which keys this frame sees down.
  update_quick_presses(*bd, io);
  update_cursor(*bd, io);
  update_gamepad(io);
  // From here on, new events count towards the next frame.
  bd->InputSinceNewFrame = false;
  bd->PressSinceNewFrame = false;
}

void ImGui_ImplKavoGlfw_SetKeyEquivalentHandler(ImGui_ImplKavoGlfw_KeyEquivalentHandler handler) {
  g_key_equivalent_handler = handler;
}

void ImGui_ImplKavoGlfw_SetScrollEventHandler(ImGui_ImplKavoGlfw_ScrollHandler handler) {
  ImGui_ImplKavoGlfw_Data* bd = current_layer();
  // Without a layer the handler is dropped, not kept for a later Init.
  if (bd != nullptr) bd->ScrollEventHandler = handler;
}

bool ImGui_ImplKavoGlfw_HasQueuedInputEvents() {
  const ImGui_ImplKavoGlfw_Data* bd = current_layer();
  // False when the current context has no layer.
  return bd != nullptr && bd->InputSinceNewFrame;
}

// Writes only the slots of pressed buttons and the four stick directions, so the caller clears
// nav_inputs beforehand. It keeps no state and touches no context.
void ImGui_ImplKavoGlfw_MapGamepad(const GLFWgamepadstate& state, float* nav_inputs) {
  struct button_input {
    ImGuiNavInput input;
    int button;
  };
  // The shoulders both switch windows and change the tweak speed, as the library's own layout has it;
  // the triggers and the right stick have no navigation input in this library version.
  constexpr button_input buttons[] = {
      {ImGuiNavInput_Activate, GLFW_GAMEPAD_BUTTON_A},        {ImGuiNavInput_Cancel, GLFW_GAMEPAD_BUTTON_B},
      {ImGuiNavInput_Menu, GLFW_GAMEPAD_BUTTON_X},            {ImGuiNavInput_Input, GLFW_GAMEPAD_BUTTON_Y},
      {ImGuiNavInput_DpadLeft, GLFW_GAMEPAD_BUTTON_DPAD_LEFT}, {ImGuiNavInput_DpadRight, GLFW_GAMEPAD_BUTTON_DPAD_RIGHT},
      {ImGuiNavInput_DpadUp, GLFW_GAMEPAD_BUTTON_DPAD_UP},    {ImGuiNavInput_DpadDown, GLFW_GAMEPAD_BUTTON_DPAD_DOWN},
      {ImGuiNavInput_FocusPrev, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER}, {ImGuiNavInput_FocusNext, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER},
      {ImGuiNavInput_TweakSlow, GLFW_GAMEPAD_BUTTON_LEFT_BUMPER}, {ImGuiNavInput_TweakFast, GLFW_GAMEPAD_BUTTON_RIGHT_BUMPER},
  };
  for (const button_input& b : buttons) {
    // Pressed is full strength, 1. A bumper appears twice in the table and so sets two inputs.
    if (state.buttons[b.button] == GLFW_PRESS) nav_inputs[b.input] = 1.0f;
  }
  // The left stick in four directions, dead zone 0; GLFW's y axis points down.
  const float x = state.axes[GLFW_GAMEPAD_AXIS_LEFT_X];
  const float y = state.axes[GLFW_GAMEPAD_AXIS_LEFT_Y];
  // Each axis is split into two one-sided values, at most one of them above zero: x = -0.5 gives
  // left 0.5 and right 0, and y = -1 gives up 1 and down 0.
  nav_inputs[ImGuiNavInput_LStickLeft] = std::clamp(-x, 0.0f, 1.0f);
  nav_inputs[ImGuiNavInput_LStickRight] = std::clamp(x, 0.0f, 1.0f);
  nav_inputs[ImGuiNavInput_LStickUp] = std::clamp(-y, 0.0f, 1.0f);
  nav_inputs[ImGuiNavInput_LStickDown] = std::clamp(y, 0.0f, 1.0f);
}
