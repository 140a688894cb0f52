#pragma once
// The support library's own diagnostics (a suite call that failed, an exception stopped at the C
// boundary). They go to the file named by OFX_PLUGIN_LOGFILE when that is set, and nowhere otherwise:
// the plug-in's own log is a separate file.
#include <string>

namespace OFX::Log {

void print(const std::string& line);

}  // namespace OFX::Log
