#pragma once
// Each test's own server directory: XDG_RUNTIME_DIR points into a fresh temporary folder for the test's
// life, so tests running side by side (and the user's own servers) never see each other's servers.
// Child programs started by the test inherit it.
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "tests/support/temp_dir.h"

namespace kavo::test::texture_share {

class private_directory {
 public:
  private_directory() {
    if (const char* before = std::getenv("XDG_RUNTIME_DIR")) saved_ = before;
    chmod(root_.path().c_str(), 0700);
    setenv("XDG_RUNTIME_DIR", root_.path().c_str(), 1);
  }
  ~private_directory() {
    if (saved_)
      setenv("XDG_RUNTIME_DIR", saved_->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  private_directory(const private_directory&) = delete;
  private_directory& operator=(const private_directory&) = delete;

  const std::string& runtime_dir() const { return root_.path(); }
  std::string servers() const { return root_.path() + "/kavo-texshare"; }
  std::string file(const std::string& name) const { return servers() + "/" + name; }

 private:
  kavo::test::temp_dir root_;
  std::optional<std::string> saved_;
};

}  // namespace kavo::test::texture_share
