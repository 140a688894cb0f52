#pragma once
// The OpenGL path's texture-sharing output: one server of platform/texture_share per process, named
// "KavoDisplay OpenGL Output" (the display application's automatic connection looks for "KavoDisplay"
// in a server's name). Each share group that renders with sharing on holds a reference; the server goes
// with the last one. The packed words are served unchanged as RGB10A2 (system pixel format 27, red in
// bits 0-9): a reader finds blue in the first channel, which the display application swaps back.
//
// None in a sandboxed host (said once in the log) or when the server cannot be made; rendering and
// publication on the frame socket go on without it. A server that cannot be made (its folder another
// user's, writable by others, or the folder's file system full) is tried again after a back-off of 1 s
// doubling to 60 s, not on every render, and said once per stretch of failures.
#include <cstdint>
#include <memory>
#include <mutex>

inline constexpr const char* gl_sharing_server_name = "KavoDisplay OpenGL Output";
inline constexpr uint32_t gl_sharing_pixel_format = 27;  // RGB10A2 among the system pixel formats

class gl_sharing_output {
 public:
  // The process's server, made by the first caller; null when there is none (see above). Cheap while
  // the back-off runs.
  static std::shared_ptr<gl_sharing_output> acquire();
  // False in a sandboxed host, which the first call says in the log.
  static bool allowed();

  gl_sharing_output(const gl_sharing_output&) = delete;
  gl_sharing_output& operator=(const gl_sharing_output&) = delete;
  ~gl_sharing_output();  // stops the server

  // One frame of width x height packed words; false when the server refused it.
  bool publish(const uint8_t* words, int width, int height);

  struct server_handle;  // the platform server

 private:
  explicit gl_sharing_output(std::unique_ptr<server_handle> server);
  std::mutex lock_;  // publishes come from the completion threads of several share groups
  std::unique_ptr<server_handle> server_;
};
