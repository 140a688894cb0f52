#include "OFX/src/cl/cl_platform_probe.h"

#include <vector>

#include "OFX/src/cl/cl_api.h"
#include "OFX/src/cl/cl_error_text.h"

bool opencl_device_present(std::string& why) {
  const cl_api* cl = opencl(&why);
  if (cl == nullptr) return false;
  cl_uint platforms = 0;
  const cl_int listed = cl->GetPlatformIDs(0, nullptr, &platforms);
  if (listed != CL_SUCCESS || platforms == 0) {
    why = listed != CL_SUCCESS ? "the OpenCL loader lists no platform (" + std::to_string(listed) + ")"
                               : "the OpenCL loader lists no platform";
    return false;
  }
  std::vector<cl_platform_id> ids(platforms);
  if (cl->GetPlatformIDs(platforms, ids.data(), nullptr) != CL_SUCCESS) {
    why = "the OpenCL platforms cannot be read";
    return false;
  }
  for (cl_platform_id id : ids) {
    cl_uint devices = 0;
    if (cl->GetDeviceIDs(id, CL_DEVICE_TYPE_ALL, 0, nullptr, &devices) == CL_SUCCESS && devices > 0) return true;
  }
  why = "no OpenCL platform has a device";
  return false;
}
