#include "OFX/src/cl/cl_api.h"

#include <mutex>

#include "core/modules/dynamic_module.h"

namespace {

struct loaded_opencl {
  cl_api api;
  bool complete = false;
  std::string why;
};

template <class Function>
bool resolve(void* module, const char* name, Function& slot, std::string& why) {
  slot = reinterpret_cast<Function>(kavo::core::get_proc_addr(module, name));
  if (slot == nullptr && why.empty()) why = std::string("libOpenCL.so.1 has no ") + name;
  return slot != nullptr;
}

loaded_opencl load_opencl() {
  loaded_opencl out;
  void* module = kavo::core::load_module("libOpenCL.so.1", nullptr);
  if (module == nullptr) {
    out.why = "no OpenCL loader (libOpenCL.so.1)";
    return out;
  }
  cl_api& a = out.api;
  std::string& why = out.why;
  bool ok = true;
  ok &= resolve(module, "clGetPlatformIDs", a.GetPlatformIDs, why);
  ok &= resolve(module, "clGetDeviceIDs", a.GetDeviceIDs, why);
  ok &= resolve(module, "clGetCommandQueueInfo", a.GetCommandQueueInfo, why);
  ok &= resolve(module, "clRetainCommandQueue", a.RetainCommandQueue, why);
  ok &= resolve(module, "clReleaseCommandQueue", a.ReleaseCommandQueue, why);
  ok &= resolve(module, "clCreateProgramWithSource", a.CreateProgramWithSource, why);
  ok &= resolve(module, "clBuildProgram", a.BuildProgram, why);
  ok &= resolve(module, "clGetProgramBuildInfo", a.GetProgramBuildInfo, why);
  ok &= resolve(module, "clReleaseProgram", a.ReleaseProgram, why);
  ok &= resolve(module, "clCreateKernel", a.CreateKernel, why);
  ok &= resolve(module, "clGetKernelWorkGroupInfo", a.GetKernelWorkGroupInfo, why);
  ok &= resolve(module, "clSetKernelArg", a.SetKernelArg, why);
  ok &= resolve(module, "clReleaseKernel", a.ReleaseKernel, why);
  ok &= resolve(module, "clCreateBuffer", a.CreateBuffer, why);
  ok &= resolve(module, "clGetMemObjectInfo", a.GetMemObjectInfo, why);
  ok &= resolve(module, "clReleaseMemObject", a.ReleaseMemObject, why);
  ok &= resolve(module, "clEnqueueCopyBuffer", a.EnqueueCopyBuffer, why);
  ok &= resolve(module, "clEnqueueNDRangeKernel", a.EnqueueNDRangeKernel, why);
  ok &= resolve(module, "clEnqueueReadBuffer", a.EnqueueReadBuffer, why);
  ok &= resolve(module, "clSetEventCallback", a.SetEventCallback, why);
  ok &= resolve(module, "clWaitForEvents", a.WaitForEvents, why);
  ok &= resolve(module, "clRetainEvent", a.RetainEvent, why);
  ok &= resolve(module, "clReleaseEvent", a.ReleaseEvent, why);
  ok &= resolve(module, "clFlush", a.Flush, why);
  ok &= resolve(module, "clEnqueueBarrierWithWaitList", a.EnqueueBarrierWithWaitList, why);
  out.complete = ok;
  return out;
}

}  // namespace

const cl_api* opencl(std::string* why) {
  static const loaded_opencl loaded = load_opencl();
  if (why != nullptr) *why = loaded.why;
  return loaded.complete ? &loaded.api : nullptr;
}
