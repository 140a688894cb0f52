#pragma once
// The X pointer driven by XTest as a user's mouse drives it: moved to positions of one window, button 1
// pressed and released. The window's place on the screen is read once (there is no window manager to
// move it), so moves go on after the window has gone. Each call reaches the server before it returns:
// a program killed after a call has been sent the input it made.
namespace kavo::e2e {

class x_test_pointer {
 public:
  x_test_pointer();  // a connection of its own to $DISPLAY
  ~x_test_pointer();
  x_test_pointer(const x_test_pointer&) = delete;
  x_test_pointer& operator=(const x_test_pointer&) = delete;

  // The display is open and its server has the XTest extension.
  bool ready() const { return display_ != nullptr && xtest_; }
  // Later moves are in this window's pixels. False when the window is not there.
  bool aim_at(unsigned long window);
  void move(int x, int y);
  void press();
  void release();

 private:
  void* display_ = nullptr;  // Display*, kept out of this header with Xlib's macros
  bool xtest_ = false;
  int origin_x_ = 0;
  int origin_y_ = 0;
};

}  // namespace kavo::e2e
