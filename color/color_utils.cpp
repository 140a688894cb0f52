#include "color/color_utils.h"

namespace kavo::color::color_utils {

// Derived from the primaries, not the rounded 0.2126 / 0.7152 / 0.0722 of the video standards: the
// YCbCr matrices and the HLG luminance must agree with the RGB-to-XYZ matrices built from the same
// chromaticities.
const glm::vec3 rec709_coeff{0.2126390f, 0.7151686f, 0.0721923f};
const glm::vec3 rec2020_coeff{0.2627002f, 0.6779980f, 0.0593017f};
const glm::vec3 p3_dci_coeff{0.209492f, 0.721595f, 0.068913f};
const glm::vec3 p3_d65_coeff{0.228975f, 0.691739f, 0.079287f};
const glm::vec3 p3_d60_coeff{0.237623f, 0.689171f, 0.073206f};

}  // namespace kavo::color::color_utils
