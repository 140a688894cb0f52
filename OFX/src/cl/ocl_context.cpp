/*
 * Releases the OpenCL objects a context holds, each only if set and the queue last; nothing when
 * opencl() gives null.
 */
#include "OFX/src/cl/ocl_context.h"

OCLContext::~OCLContext() {
  const cl_api* cl = opencl();
  if (cl == nullptr) return;
  if (d_frame != nullptr) cl->ReleaseMemObject(d_frame);
  if (compact_kernel != nullptr) cl->ReleaseKernel(compact_kernel);
  if (display_kernel != nullptr) cl->ReleaseKernel(display_kernel);
  if (program != nullptr) cl->ReleaseProgram(program);
  if (queue != nullptr) cl->ReleaseCommandQueue(queue);
}
