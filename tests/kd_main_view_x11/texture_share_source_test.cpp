// A texture-sharing server as KavoDisplay's picture source, in its own window, against the publisher
// program in another process: the automatic connection at start takes a server of our plug-in or of a
// grading host and otherwise tries the frame socket without a popup; a server's frames show in their
// true colours whatever the surface's format; and once the server is closed, "Connect" connects.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "system/gpu/resource_id.h"
#include "tests/kd_main_view_x11/main_view_app.h"
#include "tests/kd_main_view_x11/road_steps.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/prerequisite.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace texture_share_source {
using kavo::system::texture;
using kd::test::main_view_app;
using kd::test::road_step;
using kd::test::when;

constexpr uint32_t fill_colour = 0x2080C0;  // distinct in every channel

// The publisher program under `app_name` (its application name is the name it runs under), serving
// `server` in the home's runtime folder, where the application's finder looks.
class publisher {
 public:
  publisher(const std::string& app_name, const std::string& server, uint32_t format) {
    const std::string path = m_bin.file(app_name);
    if (symlink(KAVO_TEXTURE_SHARE_PUBLISHER, path.c_str()) != 0) return;
    char fill[8];
    std::snprintf(fill, sizeof(fill), "%06X", fill_colour);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    m_serving = m_child.start({{path, "--name", server, "--format", std::to_string(format), "--sizes", "64x36",
                                "--fill", fill, "--period-ms", "20"},
                               {{"XDG_RUNTIME_DIR", runtime != nullptr ? runtime : ""}}}) &&
                kavo::test::wait_until([&] { return m_child.output().find("serving") != std::string::npos; });
  }
  bool serving() const { return m_serving; }
  std::string output() { return m_child.output(); }

 private:
  kavo::test::temp_dir m_bin;
  kavo::test::background_child m_child;
  bool m_serving = false;
};

bool found_in_log(const kavo::test::log_capture& log) {
  return log.contains("Auto-connect: found texture-sharing server") ||
         log.contains("Auto-connect: no texture-sharing server found");
}

TEST(texture_share_source, the_automatic_connection_prefers_our_plug_in_or_a_grading_host) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct row {
    const char* app_name;
    const char* server;
    bool taken;
    // The first frame, which starts the GPU system's uploader, comes after the automatic connection's
    // half second.
    bool slow_first_frame = false;
  };
  const row rows[] = {
      {"pub", "KavoDisplay OpenGL Output", true},
      {"Resolve", "Clean feed", true},
      {"pub", "Clean feed", false},
      {"pub", "KavoDisplay OpenGL Output", true, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(std::string(r.server) + " of " + r.app_name + (r.slow_first_frame ? ", slow first frame" : ""));
    const std::string stream = kavo::test::unique_name("kd_share_auto");
    kd::test::temporary_home home(kd::test::road_config(stream));
    publisher source(r.app_name, r.server, texture::BGRA8);
    ASSERT_TRUE(source.serving()) << source.output();
    kavo::test::log_capture log;
    bool share_connected = false, client_made = false;
    size_t popups = 99;
    std::vector<road_step> steps = {
        when("chosen", [&](main_view_app&) { return found_in_log(log); },
             [&](main_view_app& a) {
               share_connected = a.main_view().is_texture_share_connected();
               client_made = a.main_view().connection.client != nullptr;
             }),
        kd::test::pause_for(std::chrono::milliseconds(300)),
        when("no popup", [&](main_view_app& a) {
          popups = a.main_view().messages.error_messages.size();
          return true;
        }),
    };
    main_view_app app;
    if (r.slow_first_frame) app.after_init = [](main_view_app&) { std::this_thread::sleep_for(std::chrono::milliseconds(900)); };
    EXPECT_EQ(kd::test::run_steps(app, steps), "");
    EXPECT_EQ(share_connected, r.taken);
    EXPECT_EQ(client_made, !r.taken) << "the frame socket is tried when no server is taken";
    EXPECT_EQ(popups, 0u);
  }
}

// The channel distance a picture scaled and shown through the display pass may take.
constexpr int colour_tolerance = 6;

TEST(texture_share_source, frames_show_in_their_true_colours_and_connect_works_after_the_close) {
  KAVO_REQUIRE_X_DISPLAY(std::getenv("DISPLAY") != nullptr);
  struct row {
    const char* format_name;
    uint32_t format;
  };
  const row rows[] = {{"BGRA8", texture::BGRA8}, {"RGB10A2", texture::RGB10A2}, {"RGBA32F", texture::RGBA32F}};
  for (const row& r : rows) {
    SCOPED_TRACE(r.format_name);
    const std::string stream = kavo::test::unique_name("kd_share_colour");
    kd::test::temporary_home home(kd::test::road_config(stream));
    publisher source("pub", "KavoDisplay OpenGL Output", r.format);
    ASSERT_TRUE(source.serving()) << source.output();
    kd::test::window_pixels shot;
    bool connected_after_close = true, client_after_connect = false;
    std::vector<road_step> steps = {
        when("shown", [](main_view_app& a) {
          return a.main_view().is_texture_share_connected() && a.main_view().processing.last_header.time >= 5;
        }),
        kd::test::pause_for(std::chrono::milliseconds(200)),
        when("closed", [&](main_view_app& a) {
          shot = kd::test::read_main_window();
          a.main_view().close_texture_share_connection();
          connected_after_close = a.main_view().connection.connected;
          return true;
        }),
        kd::test::pause_for(std::chrono::milliseconds(200)),  // frames queued before the close stay unshown
        when("connect", [&](main_view_app& a) {
          a.main_view().connection.auto_connect_attempt = false;  // as the Connect button does
          a.main_view().resolve_connect();
          client_after_connect = a.main_view().connection.client != nullptr && a.main_view().connection.connected;
          a.main_view().resolve_connect();
          return true;
        }),
    };
    main_view_app app;
    EXPECT_EQ(kd::test::run_steps(app, steps), "");
    ASSERT_FALSE(shot.rgb.empty());
    kd::test::save_png(shot, home.screenshot_path(std::string("texture_share_source_") + r.format_name));
    EXPECT_LE(kd::test::channel_distance(shot.at(shot.width / 2, shot.height / 2), fill_colour), colour_tolerance)
        << std::hex << shot.at(shot.width / 2, shot.height / 2);
    EXPECT_FALSE(connected_after_close);
    EXPECT_TRUE(client_after_connect) << "\"Connect\" connected rather than disconnected";
  }
}

}  // namespace texture_share_source
