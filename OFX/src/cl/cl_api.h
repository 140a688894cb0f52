#pragma once
// The OpenCL calls the plug-in makes, resolved at run time from the ICD loader libOpenCL.so.1: the
// bundle links no OpenCL library, so it still loads in a host on a machine without OpenCL, and there
// renders on the CPU. The loader is opened once, on first use, and stays loaded for the process: OpenCL
// runtimes keep threads of their own that may run until the process ends.
#define CL_TARGET_OPENCL_VERSION 120
#include <CL/cl.h>

#include <string>

struct cl_api {
  cl_int (*GetPlatformIDs)(cl_uint, cl_platform_id*, cl_uint*) = nullptr;
  cl_int (*GetDeviceIDs)(cl_platform_id, cl_device_type, cl_uint, cl_device_id*, cl_uint*) = nullptr;
  cl_int (*GetCommandQueueInfo)(cl_command_queue, cl_command_queue_info, size_t, void*, size_t*) = nullptr;
  cl_int (*RetainCommandQueue)(cl_command_queue) = nullptr;
  cl_int (*ReleaseCommandQueue)(cl_command_queue) = nullptr;
  cl_program (*CreateProgramWithSource)(cl_context, cl_uint, const char**, const size_t*, cl_int*) = nullptr;
  cl_int (*BuildProgram)(cl_program, cl_uint, const cl_device_id*, const char*, void (*)(cl_program, void*),
                         void*) = nullptr;
  cl_int (*GetProgramBuildInfo)(cl_program, cl_device_id, cl_program_build_info, size_t, void*, size_t*) = nullptr;
  cl_int (*ReleaseProgram)(cl_program) = nullptr;
  cl_kernel (*CreateKernel)(cl_program, const char*, cl_int*) = nullptr;
  cl_int (*GetKernelWorkGroupInfo)(cl_kernel, cl_device_id, cl_kernel_work_group_info, size_t, void*,
                                   size_t*) = nullptr;
  cl_int (*SetKernelArg)(cl_kernel, cl_uint, size_t, const void*) = nullptr;
  cl_int (*ReleaseKernel)(cl_kernel) = nullptr;
  cl_mem (*CreateBuffer)(cl_context, cl_mem_flags, size_t, void*, cl_int*) = nullptr;
  cl_int (*GetMemObjectInfo)(cl_mem, cl_mem_info, size_t, void*, size_t*) = nullptr;
  cl_int (*ReleaseMemObject)(cl_mem) = nullptr;
  cl_int (*EnqueueCopyBuffer)(cl_command_queue, cl_mem, cl_mem, size_t, size_t, size_t, cl_uint, const cl_event*,
                              cl_event*) = nullptr;
  cl_int (*EnqueueNDRangeKernel)(cl_command_queue, cl_kernel, cl_uint, const size_t*, const size_t*, const size_t*,
                                 cl_uint, const cl_event*, cl_event*) = nullptr;
  cl_int (*EnqueueReadBuffer)(cl_command_queue, cl_mem, cl_bool, size_t, size_t, void*, cl_uint, const cl_event*,
                              cl_event*) = nullptr;
  cl_int (*SetEventCallback)(cl_event, cl_int, void (*)(cl_event, cl_int, void*), void*) = nullptr;
  cl_int (*WaitForEvents)(cl_uint, const cl_event*) = nullptr;
  cl_int (*RetainEvent)(cl_event) = nullptr;
  cl_int (*ReleaseEvent)(cl_event) = nullptr;
  cl_int (*Flush)(cl_command_queue) = nullptr;
  cl_int (*EnqueueBarrierWithWaitList)(cl_command_queue, cl_uint, const cl_event*, cl_event*) = nullptr;
};

// The loader's calls, or null when libOpenCL.so.1 is missing or lacks one of them (`why` says which; the
// answer is the same for the whole process).
const cl_api* opencl(std::string* why = nullptr);
