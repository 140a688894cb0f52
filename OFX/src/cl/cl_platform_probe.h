#pragma once
// Whether this machine can run the OpenCL path: the loader is there and one of its platforms has a
// device. A loader without platforms answers -1001 (the ICD extension's "no platform found") or an empty
// list; both count as no OpenCL.
#include <string>

// True when a platform with a device exists; otherwise false with the reason in `why`.
bool opencl_device_present(std::string& why);
