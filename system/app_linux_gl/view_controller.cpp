/*
 * Sets up a window's GL context, UI and drawables, and keeps its pacer at the rate its state asks
 * for. common_init makes the context, command queue and UI; load_view then reads the framebuffer
 * size, sets the first rate and installs the event handlers. The main window must pass common_init
 * first, because the secondary one borrows its device and share group. Settings, controllers and
 * the application are read from g_shell.
 */
#include "system/app_linux_gl/view_controller.h"

#include <epoxy/gl.h>
#include <GLFW/glfw3.h>
#include <pthread.h>

#include <cstdlib>

#include "core/log/logger.h"
#include "platform/message_box/message_box.h"
#include "system/app_linux_gl/frames/drawable_mode.h"
#include "system/app_linux_gl/input/glfw_input.h"
#include "system/app_linux_gl/shell_state.h"
#include "system/app_linux_gl/ui/window_ui_hooks.h"
#include "system/app_linux_gl/windows/preview_colorspace.h"
#include "system/app_linux_gl/windows/window_events.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_thread_context.h"
#include "system/backends/glfw_context_provider.h"
#include "system/gpu/resource_id.h"
#include "system/info/gpu_info.h"
#include "system/system_init.h"

namespace kavo::shell {

namespace {

constexpr const char* no_device_message = "Could not create an OpenGL device!";

// The GPU system's start, with the start-up record's log, compute, capture and priority choices.
void start_gpu_system(view_controller& controller) {
  // Needs the controller's device and command queue, which common_init makes beforehand. The
  // calling thread is handed over as the application thread.
  const app_settings& settings = g_shell.main_thread.g_app_settings;
  system::system_desc desc;
  desc.log_path = settings.log_path;
  desc.log_level = static_cast<core::LogLevel>(settings.log_level);
  desc.enable_compute = settings.compute;
  desc.gpu_capture = settings.gpu_capture;
  desc.raise_priority = settings.raise_priority;
  desc.device = controller.device;
  desc.command_queue = controller.command_queue;
  desc.app_thread = pthread_self();
  system::init(desc);
  core::log()->info("{} Info", "OpenGL");
  for (const auto& [name, value] : system::info::renderer(false)) core::log()->info("    {}: {}", name, value);
}

ui::window_ui_desc ui_desc_for(view_controller& controller) {
  const app_settings& settings = g_shell.main_thread.g_app_settings;
  ui::window_ui_desc desc;
  desc.ini_path = settings.imgui_ini_path != nullptr ? settings.imgui_ini_path : "";
  if (controller.is_secondary && !desc.ini_path.empty()) {
    // The secondary window gets a path derived from the main one, and the controller keeps the
    // string. An empty path stays empty for both windows.
    controller.ini_path_override = secondary_ui_ini_path(desc.ini_path);
    desc.ini_path = controller.ini_path_override;
  }
  desc.log_path = settings.imgui_log_path != nullptr ? settings.imgui_log_path : "";
  desc.polish_font = settings.polish_font;
  desc.cjk_font = settings.cjk_font;
  desc.cjk_glyph_text = settings.cjk_glyph_text != nullptr ? settings.cjk_glyph_text : "";
  desc.small_factor = settings.small_factor;
  desc.black_background = settings.black_background;
  // The same rule as resolve_ui_scaling: 0.75 is kept, while 0.5 itself gives 1.0.
  desc.ui_scaling = settings.ui_scaling > 0.5f ? settings.ui_scaling : 1.0f;
  desc.use_os_menu = settings.use_os_menu;
  return desc;
}

// The drawable the next frame renders into, at the framebuffer's size in the view's format; none while
// the window is iconified or its framebuffer is empty. In the steady state it is the same texture every
// frame. A change of size or format makes the other one, so that the frame holding the current one
// keeps it intact; the one left behind goes at the next request, once no frame holds it.
system::gl_drawable* next_drawable(view_controller& controller) {
  const int width = controller.framebuffer_width;
  const int height = controller.framebuffer_height;
  if (controller.iconified || controller.window == nullptr || width <= 0 || height <= 0) return nullptr;
  auto fits = [&](const system::gl_drawable& d) {
    return d.texture != 0 && d.width == width && d.height == height && d.pixel_format == controller.pixel_format;
  };
  system::gl_drawable& current = controller.drawables[controller.current_drawable];
  // There are two slots, 0 and 1, so flipping the lowest bit of the index gives the other one.
  system::gl_drawable& other = controller.drawables[controller.current_drawable ^ 1u];
  if (fits(current)) {
    // The current drawable fits again, so the one left from the last change of size or format can
    // go.
    if (other.texture != 0) system::release_drawable_backend(other);
    return &current;
  }
  // With slot 0 at 800 x 600 and a window now 1024 x 768, the index becomes 1 and slot 1 is made
  // at the new size. Slot 0 stays until a later call finds slot 1 fitting.
  controller.current_drawable ^= 1u;
  system::release_drawable_backend(other);
  if (!system::create_drawable_backend(other, width, height, controller.pixel_format)) return nullptr;
  return &other;
}

}  // namespace

// Finds the controller by comparing window handles. The result is null for a null window and for
// one that neither controller holds, so callers must test it.
view_controller* controller_of(GLFWwindow* window) {
  if (window == nullptr) return nullptr;
  for (const std::unique_ptr<view_controller>* controller :
       {&g_shell.main_thread.g_main_controller, &g_shell.main_thread.g_secondary_controller}) {
    if (*controller != nullptr && (*controller)->window == window) return controller->get();
  }
  return nullptr;
}

// Does not return: it ends in abort once the message box call is done. common_init relies on this
// and uses the device and queue without further checks.
void fail_without_gl_device() {
  core::log()->error("{}", no_device_message);
  platform::show_message_box(fbstring(no_device_message) + "\n\n", "System Error", platform::message_box_style::error);
  std::abort();
}

bool make_window_context_current(view_controller& controller) {
  if (controller.device == nullptr || controller.context == nullptr) return false;
  // Skips the bind when the context is already current on this thread, so callers can ask for it
  // freely.
  if (system::gl_current_context() == controller.context) return true;
  return system::gl_bind_thread_context(*controller.device, controller.context);
}

void common_init(view_controller& controller) {
  if (!controller.is_secondary) {
    // The main controller owns the device, and the secondary one only copies the pointer, so the
    // main controller has to outlive the secondary one.
    controller.owned_device = system::create_glfw_context_provider(controller.window);
    if (controller.owned_device == nullptr) fail_without_gl_device();
    controller.device = controller.owned_device.get();
    controller.context = controller.device->main_context();
  } else {
    controller.device = g_shell.main_thread.g_main_controller->device;
    controller.window_context.native = controller.window;
    controller.window_context.name = "secondary";
    // The shared group is what ties the secondary window's own context to the main one's objects.
    controller.window_context.share_group = g_shell.main_thread.g_main_controller->context->share_group;
    controller.context = &controller.window_context;
  }
  // epoxy reports major times ten plus minor, so 4.4 gives 44 and is refused while 4.5 gives 45
  // and passes. The query needs a current context, which is why the bind stands first.
  if (!make_window_context_current(controller) || epoxy_gl_version() < 45) fail_without_gl_device();
  // Frames are paced by the loop's deadlines, never by the swap.
  glfwSwapInterval(0);
  controller.command_queue = system::new_command_queue_backend(controller.is_secondary ? "secondary" : "main");
  if (controller.command_queue == nullptr) fail_without_gl_device();
  // The GPU system before the UI: the UI renderer's buffers come from the backend it starts.
  if (!controller.is_secondary) start_gpu_system(controller);
  if (window_ui().create) controller.ui_context = window_ui().create(ui_desc_for(controller));
  // The steps above left the secondary context current; the main window's GL work expects its own.
  if (controller.is_secondary) make_window_context_current(*g_shell.main_thread.g_main_controller);
}

void load_view(view_controller& controller) {
  controller.pixel_format = g_shell.main_thread.g_app_settings.edr ? system::texture::RGBA16F : system::texture::BGRA8;
  // The size must be known before the first drawable request below, since next_drawable gives null
  // for an empty framebuffer.
  glfwGetFramebufferSize(controller.window, &controller.framebuffer_width, &controller.framebuffer_height);
  apply_preview_colorspace(controller.window, g_shell.main_thread.g_requested_preview_colorspace);
  controller.preferred_fps = clamp_preferred_fps(g_shell.main_thread.g_app_settings.preferred_fps);
  set_pacer_rate(controller.pacer, controller.preferred_fps, pacing_clock::now());
  controller.synchronous_drawable = read_drawable_mode(!controller.is_secondary);
  if (!controller.synchronous_drawable) {
    // The acquirer's callback keeps this pointer, so the controller must not move or go away while
    // the acquirer can still call it.
    view_controller* owner = &controller;
    controller.drawable_acquirer =
        std::make_unique<system::gl_drawable_acquirer>([owner] { return next_drawable(*owner); });
    // next_drawable may create or release textures, so this window's context has to be current for
    // the request.
    make_window_context_current(controller);
    controller.drawable_acquirer->request();
    if (controller.is_secondary) make_window_context_current(*g_shell.main_thread.g_main_controller);
  }
  install_window_events(controller);
  if (window_ui().attach) window_ui().attach(controller.ui_context, controller.window);
  install_shell_input(controller);
  if (!controller.is_secondary && g_shell.main_thread.g_app_settings.hide_titlebar) {
    controller.has_drag_strip = true;
    controller.drag_strip.drag_start_x = main_window_drag_start_x;
  }
}

// For the synchronous mode, in which load_view makes no acquirer. The caller must have the
// window's context current, as a drawable may be created here.
system::gl_drawable* take_synchronous_drawable(view_controller& controller) { return next_drawable(controller); }

void release_view_gl_objects(view_controller& controller) {
  // GL names mean something only in their own context, and framebuffers are not shared between
  // contexts. Without the right one nothing is released. On success this window's context stays
  // current afterwards.
  if (!make_window_context_current(controller)) return;
  for (system::gl_drawable& drawable : controller.drawables) system::release_drawable_backend(drawable);
  system::release_drawable_backend(controller.format_target);
  system::release_drawable_backend(controller.capture_target);
}

// Holds only for the main window of a modal run that detaches on close, and only once that close
// has begun.
bool should_ignore_window_callbacks_after_modal_close(const view_controller& controller) {
  const app_settings& settings = g_shell.main_thread.g_app_settings;
  return settings.detach_on_modal_close && settings.modal && !controller.is_secondary &&
         controller.main_window_close_in_progress;
}

bool has_active_ui_interaction(const view_controller& controller) {
  // Tested before the UI slot is called, so the context is not touched during such a close.
  if (should_ignore_window_callbacks_after_modal_close(controller)) return false;
  return window_ui().has_active_interaction && window_ui().has_active_interaction(controller.ui_context);
}

void update_main_window_frame_pacing(view_controller& controller, pacing_clock::time_point now) {
  // During a detaching modal close the pacer keeps its last rate, and the application is not asked
  // for anything.
  if (controller.is_secondary || should_ignore_window_callbacks_after_modal_close(controller)) return;
  main_window_pacing pacing;
  pacing.preferred_fps = controller.preferred_fps;
  const app* application = g_shell.main_thread.g_application;
  // Without an application the target rate and idle timeout keep the defaults of
  // main_window_pacing.
  pacing.has_application = application != nullptr;
  if (application != nullptr) {
    pacing.target_fps = application->target_fps;
    pacing.idle_timeout_seconds = application->idle_wait_timeout_seconds();
  }
  pacing.live_resize = g_shell.main_thread.g_window_interaction_active;
  pacing.ui_interaction = has_active_ui_interaction(controller);
  set_pacer_rate(controller.pacer, main_window_target_fps(pacing), now);
}

void update_secondary_window_frame_pacing(view_controller& controller, pacing_clock::time_point now) {
  if (!controller.is_secondary) return;
  secondary_window_pacing pacing;
  pacing.preferred_fps = controller.preferred_fps;
  // Iconified and hidden windows both count as not visible.
  pacing.visible = controller.window != nullptr && !controller.iconified && controller.shown;
  if (app* application = g_shell.main_thread.g_application) {
    // The application learns the visibility before it is asked for the idle timeout, so its answer
    // can take the new state into account.
    application->set_secondary_window_visible(pacing.visible);
    pacing.idle_timeout_seconds = application->secondary_idle_wait_timeout_seconds();
  }
  pacing.live_resize = g_shell.main_thread.g_window_interaction_active;
  pacing.ui_interaction = has_active_ui_interaction(controller);
  set_pacer_rate(controller.pacer, secondary_window_target_fps(pacing), now);
}

}  // namespace kavo::shell
