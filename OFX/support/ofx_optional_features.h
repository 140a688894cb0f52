#pragma once
// The optional host features the plug-in uses and a host may lack. Only the property, image effect and
// parameter suites are required; for each of the others the plug-in turns its feature off.
#include <string>
#include <vector>

#include "OFX/support/ofx_host_description.h"

namespace OFX {

// One line per feature the host lacks: what is missing and what is off without it.
std::vector<std::string> missingOptionalFeatures(const ImageEffectHostDescription& host);

}  // namespace OFX
