// The OpenGL path asks for its texture-sharing server on every render with sharing on. When the server
// cannot be made (here: a server folder others may write), the renders go on without it, the log says
// so once for the stretch rather than on every render, and the server is tried again later: once the
// folder is fit, a later render gets its server; a new stretch of failures is said once again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

#include "OFX/src/gl/gl_sharing_output.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace {

class scoped_runtime_dir {
 public:
  explicit scoped_runtime_dir(const std::string& path) {
    if (const char* old = std::getenv("XDG_RUNTIME_DIR")) before_ = old;
    setenv("XDG_RUNTIME_DIR", path.c_str(), 1);
  }
  ~scoped_runtime_dir() {
    if (before_) setenv("XDG_RUNTIME_DIR", before_->c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
  }

 private:
  std::optional<std::string> before_;
};

TEST(sharing_server_retry, an_unavailable_server_is_said_once_per_stretch_and_tried_again_later) {
  kavo::test::temp_dir runtime;
  const scoped_runtime_dir in_runtime(runtime.path());
  const std::string folder = runtime.file("kavo-texshare");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0770), 0);  // group-writable: refused

  kavo::test::log_capture log;
  constexpr int renders = 200;
  for (int n = 0; n < renders; ++n) EXPECT_EQ(gl_sharing_output::acquire(), nullptr);
  EXPECT_EQ(log.warnings_with("unavailable"), 1u) << log.text();
  EXPECT_LE(log.lines().size(), 3u) << "lines for " << renders << " renders:\n" << log.text();

  ASSERT_EQ(chmod(folder.c_str(), 0700), 0);
  std::shared_ptr<gl_sharing_output> served;
  EXPECT_TRUE(kavo::test::wait_until([&] { return (served = gl_sharing_output::acquire()) != nullptr; },
                                     std::chrono::seconds(120)))
      << log.text();
  served.reset();  // the last holder: the server stops

  ASSERT_EQ(chmod(folder.c_str(), 0770), 0);
  for (int n = 0; n < renders; ++n) EXPECT_EQ(gl_sharing_output::acquire(), nullptr);
  EXPECT_EQ(log.warnings_with("unavailable"), 2u) << log.text();
}

}  // namespace
