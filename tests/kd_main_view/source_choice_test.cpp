// The automatic connection's choice among texture-sharing servers: the first that names KavoDisplay or
// whose application is a grading host, in the finder's order.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "KavoDisplayCommon/main_view/source_choice.h"

namespace source_choice {

// Fills in only the two names; the other fields keep their defaults.
kd::TextureShareServerInfo server(const char* name, const char* app_name) {
  kd::TextureShareServerInfo info;
  info.name = name;
  info.app_name = app_name;
  return info;
}

TEST(source_choice, the_first_server_of_our_plug_in_or_a_grading_host_is_taken) {
  struct row {
    const char* what;
    std::vector<kd::TextureShareServerInfo> servers;
    std::optional<size_t> chosen;
  };
  // Where both kinds of server are listed, the place in the list decides: the host at 0 wins over
  // the plug-in's output at 1. The lower-case rows must find nothing, whichever field holds the
  // name.
  const row rows[] = {
      {"none listed", {}, std::nullopt},
      {"neither", {server("Viewer", "paint"), server("Output", "kavodisplay")}, std::nullopt},
      {"our plug-in's output, of any application",
       {server("Viewer", "paint"), server("KavoDisplay OpenGL Output", "host")}, 1},
      {"a host named Resolve", {server("Viewer", "paint"), server("Clean feed", "Resolve")}, 1},
      {"a host named DaVinci", {server("Clean feed", "DaVinci Resolve Studio")}, 0},
      {"the first of two in the finder's order",
       {server("Clean feed", "Resolve"), server("KavoDisplay OpenGL Output", "host")}, 0},
      {"the tests are case-sensitive", {server("kavodisplay output", "resolve")}, std::nullopt},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.what);
    // The rows hold standard vectors, so each list is copied into the container type the function
    // takes.
    kavo::fbvector<kd::TextureShareServerInfo> servers(r.servers.begin(), r.servers.end());
    // Both sides are optional, so "nothing chosen" stays distinct from index 0.
    EXPECT_EQ(kd::preferred_texture_share_server(servers), r.chosen);
  }
}

}  // namespace source_choice
