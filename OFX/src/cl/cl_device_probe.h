#pragma once
// Whether this machine has an OpenCL device, asked once per process. The probe runs on a thread of its
// own: starting the vendors' drivers can take seconds on a busy machine, and only the callers that need
// the answer wait for it, each for at most its bound. Nothing asks before the first OpenCL render, so
// loading and describing the effect never start a driver.
#include <chrono>
#include <optional>
#include <string>

// True or false (the reason in `why`) once the probe has ended; empty while it runs past `wait`.
std::optional<bool> opencl_device_found(std::chrono::milliseconds wait, std::string& why);
