#pragma once
/* The GPU render properties: which GPU paths a plug-in and a host support ("false", "true" or "needed"),
 * which one the host chose for a render, and the command queue or stream it renders on. */
#include "OFX/api/ofx_core.h"
#include "OFX/api/ofx_image_effect.h"

/* OpenGL: images are textures of the host's current context */
#define kOfxImageEffectPropOpenGLRenderSupported "OfxImageEffectPropOpenGLRenderSupported"
#define kOfxImageEffectPropOpenGLEnabled "OfxImageEffectPropOpenGLEnabled"
#define kOfxImageEffectPropOpenGLTextureIndex "OfxImageEffectPropOpenGLTextureIndex"
#define kOfxImageEffectPropOpenGLTextureTarget "OfxImageEffectPropOpenGLTextureTarget"

/* OpenCL: images are buffers, rendered on the host's command queue */
#define kOfxImageEffectPropOpenCLRenderSupported "OfxImageEffectPropOpenCLRenderSupported"
#define kOfxImageEffectPropOpenCLSupported "OfxImageEffectPropOpenCLSupported"
#define kOfxImageEffectPropOpenCLEnabled "OfxImageEffectPropOpenCLEnabled"
#define kOfxImageEffectPropOpenCLCommandQueue "OfxImageEffectPropOpenCLCommandQueue"

/* CUDA: images are device memory, rendered on the host's stream */
#define kOfxImageEffectPropCudaRenderSupported "OfxImageEffectPropCudaRenderSupported"
#define kOfxImageEffectPropCudaEnabled "OfxImageEffectPropCudaEnabled"
#define kOfxImageEffectPropCudaStreamSupported "OfxImageEffectPropCudaStreamSupported"
#define kOfxImageEffectPropCudaStream "OfxImageEffectPropCudaStream"

/* The OpenGL render suite: a clip's image as a texture of the host's current context. The Output
 * clip's texture is the render target the host has bound as the colour buffer. */
#define kOfxOpenGLRenderSuite "OfxImageEffectOpenGLRenderSuite"
/* The bit depths the plug-in's OpenGL path takes (a descriptor property of several strings). */
#define kOfxOpenGLPropPixelDepth "OfxOpenGLPropPixelDepth"
/* Sent to an instance when the host's OpenGL context becomes or stops being the one it renders with;
 * the context is current during either action. The standard's detached action is spelled with its
 * leading k. */
#define kOfxActionOpenGLContextAttached "OfxActionOpenGLContextAttached"
#define kOfxActionOpenGLContextDetached "kOfxActionOpenGLContextDetached"

/* GPU render failures a render may return. */
#define kOfxStatGPUOutOfMemory ((int)1001)
#define kOfxStatGPURenderFailed ((int)1002)

typedef struct OfxImageEffectOpenGLRenderSuiteV1 {
  OfxStatus (*clipLoadTexture)(OfxImageClipHandle clip, OfxTime time, const char* format, const OfxRectD* region,
                               OfxPropertySetHandle* textureHandle);
  OfxStatus (*clipFreeTexture)(OfxPropertySetHandle textureHandle);
  OfxStatus (*flushResources)(void);
} OfxImageEffectOpenGLRenderSuiteV1;
