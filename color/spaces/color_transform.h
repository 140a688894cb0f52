#pragma once
// Conversions between RGB and a cylindrical or perceptual colour space, and the mappings of that space's
// colours to the charts of a colour picker: a hue wheel, two chart lines through the wheel's centre, two
// hue lines and, for HSP, a hue-brightness wheel. Chart positions lie in [0, 1] x [0, 1] with the
// wheel's centre at (0.5, 0.5); hues are in turns (0 and 1 are red). A transform maps what it does not
// support to zero.
//
// The colour shift moves a colour the way an edit on one of those charts moves its position: the
// caller's point_remapper says where a chart position goes, the transform maps it back to RGB.
#include <cstdint>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

namespace kavo::color {

// Kinds of transform (not the frame header's colour spaces): one per class, named like the class.
enum class color_space : uint8_t {
  hsv = 0,
  hsv_log = 1,
  hsv_log2 = 2,
  hsp = 3,
  hsp_log = 4,
  hsp_log2 = 5,
  hsl = 6,
  hsl_log = 7,
  hsl_log2 = 8,
  xyz = 9,
  lab = 10,
  lch = 11,
};

enum class ShiftType : int { wheel = 0, brightness_wheel = 1, line1 = 2, line2 = 3, hue_line1 = 4, hue_line2 = 5 };

class point_remapper {
 public:
  virtual ~point_remapper() = default;
  // Writes where the chart position `from` goes, true when it moved. `to` must be written also when
  // the result is false: some chart-line and hue-line shifts use it whatever the result.
  virtual bool remap(const glm::vec2& from, glm::vec2& to) const = 0;
};

class color_transform {
 public:
  virtual ~color_transform() = default;

  virtual color_space get_colorspace() const = 0;

  // Whether the shift of `type` can change `rgb` at all; cheap.
  virtual bool has_color_shift(const glm::vec3& rgb, ShiftType type) const = 0;
  // The shifted RGB colour. `from` and `to` receive the chart positions before and after the remap for
  // the wheel shifts (and HSP's chart lines); otherwise they are left alone.
  virtual glm::vec3 get_color_shift(const glm::vec3& rgb, const point_remapper& remapper, ShiftType type,
                                    glm::vec2& from, glm::vec2& to) const = 0;

  virtual glm::vec3 from_rgb(const glm::vec3& rgb) const = 0;
  virtual glm::vec3 to_rgb(const glm::vec3& color) const = 0;

  // The hue wheel.
  virtual glm::vec3 from_xy(const glm::vec2& position) const = 0;
  virtual glm::vec2 to_xy(const glm::vec3& color) const = 0;

  // The hue-brightness wheel.
  virtual glm::vec2 to_xy_hl(const glm::vec3& color) const = 0;
  virtual glm::vec3 from_xy_hl(const glm::vec2& position) const = 0;

  // The chart lines: through `center_hue` and its opposite, and a quarter turn further.
  virtual glm::vec2 to_xy_cl1(const glm::vec3& color) const = 0;
  virtual glm::vec2 to_xy_cl2(const glm::vec3& color) const = 0;
  virtual glm::vec3 from_xy_cl1(const glm::vec2& position) const = 0;
  virtual glm::vec3 from_xy_cl2(const glm::vec2& position) const = 0;

  // The hue lines of `line_hue`.
  virtual glm::vec2 to_xy_hl1(const glm::vec3& color) const = 0;
  virtual glm::vec2 to_xy_hl2(const glm::vec3& color) const = 0;
  virtual glm::vec3 from_xy_hl1(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const = 0;
  virtual glm::vec3 from_xy_hl2(const glm::vec2& from, const glm::vec2& to, float saturation, float hue) const = 0;

  float center_hue = 0.0f;  // the first chart line's hue, and the centre of the hue tolerance
  float line_hue = 0.0f;    // the first hue line's hue
  float tolerance = 0.0f;   // hue distance within which a colour belongs to a chart line
  bool falloff = false;     // weakens a wheel shift towards the rim
  float rotation = 0.0f;    // of the hue wheel
};

}  // namespace kavo::color
