#pragma once
// The screen's ICC profile as a colour-management tool sets it under X: the _ICC_PROFILE property of
// the root window, which a program reads when it starts.
#include <cstdint>
#include <string>

namespace kavo::e2e {

// Sets the property to `profile`'s bytes for the object's life, and deletes it at the end.
class screen_profile {
 public:
  explicit screen_profile(const std::string& profile);
  ~screen_profile();
  screen_profile(const screen_profile&) = delete;
  screen_profile& operator=(const screen_profile&) = delete;

  // False when there was no display to set it on.
  bool set() const { return set_; }

 private:
  bool set_ = false;
};

}  // namespace kavo::e2e
