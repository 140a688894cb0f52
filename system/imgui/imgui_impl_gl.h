#pragma once
// dear imgui: renderer for this system's OpenGL 4.5 core contexts.
//
// Contract:
// - One renderer per UI context, set up with ImGui_ImplKavoGL_Init with that context current and a GL
//   context of this system bound on the calling thread (gl_thread_context.h), before the fonts are
//   added; everything below runs on that thread.
// - Each frame: ImGui_ImplKavoGL_NewFrame with the frame's target before ImGui::NewFrame (it uploads
//   the font atlas when the atlas is not built, so a scale or font change rebuilds atlas and texture),
//   ImGui_ImplKavoGL_RenderDrawData after ImGui::Render, with the frame's command buffer still open:
//   the vertex and index buffers go back for reuse once it has completed. The caller clears the target
//   when it wants it cleared; the renderer only draws.
// - Every context runs with upper-left clip control, so row 0 of the target is the top of the UI; the
//   renderer leaves the scissor test, the program, the vertex array, the sampler and the framebuffer
//   unbound, and sets the rest of the state it draws with each time.
// - ImTextureID is a GL texture name cast through intptr_t; every texture is sampled linearly, clamped to
//   its edges, except the font atlas, which repeats (its texture coordinates stay inside it), and an
//   opaque image drawn texel for texel (below), which is sampled at its texels' centres.
// - Draw lists may add ImGui_ImplKavoGL_BeginHdrOutput / EndHdrOutput as callbacks: commands between
//   them keep colours above 1; a reset-render-state callback or the next draw list clamps again.
// - Draw lists may add ImGui_ImplKavoGL_BeginOpaqueImages / EndOpaqueImages as callbacks around images
//   whose texels all have alpha 1: those are drawn without blending, and with their texels' own values
//   where they map texel for texel onto the target (imgui_gl_opaque_image.h). A reset-render-state
//   callback or the next draw list ends them.
// - A picture that stands on screen for many frames is added with ImGui_ImplKavoGL_AddStill: the
//   renderer keeps what its draw left in the target and copies that back while nothing it depends on
//   changes (imgui_gl_still.h), instead of sampling the texture again.
#include <imgui.h>

#include <cstdint>

namespace kavo::system {
struct gl_command_buffer;
}

// A 2D colour texture the UI draws into: the window's drawable, or any render target.
struct ImGui_ImplKavoGL_Target {
  uint32_t texture = 0;       // GL texture name; 0 draws nothing
  uint32_t pixel_format = 0;  // the system's pixel format (kavo::system::texture::BGRA8, RGBA16F, ...)
  int32_t width = 0;          // the texture's size, which bounds every scissor rectangle
  int32_t height = 0;
  uint32_t sample_count = 1;
};

IMGUI_IMPL_API bool ImGui_ImplKavoGL_Init();
IMGUI_IMPL_API void ImGui_ImplKavoGL_Shutdown();
IMGUI_IMPL_API void ImGui_ImplKavoGL_NewFrame(const ImGui_ImplKavoGL_Target& target);
IMGUI_IMPL_API void ImGui_ImplKavoGL_RenderDrawData(ImDrawData* draw_data, kavo::system::gl_command_buffer* command_buffer,
                                                    const ImGui_ImplKavoGL_Target& target);

IMGUI_IMPL_API bool ImGui_ImplKavoGL_CreateDeviceObjects();
// The font texture, the sampler and this GL context's container objects go; the programs are
// invalidated (a build still running or a retry of before changes nothing).
IMGUI_IMPL_API void ImGui_ImplKavoGL_DestroyDeviceObjects();
// Bakes the atlas into an RGBA8 texture, white with the coverage in alpha, and makes it the atlas's
// texture id, replacing an earlier one.
IMGUI_IMPL_API bool ImGui_ImplKavoGL_UpdateFontsTexture();
// Whether a program for the current frame's target is ready, requesting it when not.
IMGUI_IMPL_API bool ImGui_ImplKavoGL_PreparePipeline();

// Draw-list callbacks recognised by address; their bodies do nothing.
IMGUI_IMPL_API void ImGui_ImplKavoGL_BeginHdrOutput(const ImDrawList* list, const ImDrawCmd* command);
IMGUI_IMPL_API void ImGui_ImplKavoGL_EndHdrOutput(const ImDrawList* list, const ImDrawCmd* command);
IMGUI_IMPL_API void ImGui_ImplKavoGL_BeginOpaqueImages(const ImDrawList* list, const ImDrawCmd* command);
IMGUI_IMPL_API void ImGui_ImplKavoGL_EndOpaqueImages(const ImDrawList* list, const ImDrawCmd* command);
IMGUI_IMPL_API void ImGui_ImplKavoGL_BeginStill(const ImDrawList* list, const ImDrawCmd* command);
IMGUI_IMPL_API void ImGui_ImplKavoGL_EndStill(const ImDrawList* list, const ImDrawCmd* command);

// `texture` over [min, max] as list->AddImage(texture, min, max) draws it, between the still markers.
// The first frame draws it and keeps the pixels; later frames copy them back while `content_key` (the
// caller's count of changes to the texture's texels), the texture, the rectangles and the target's size
// and format stay the same. It must be the first thing drawn in its rectangle after the target's clear
// (the background list's first image is). Between ImGui_ImplKavoGL_NewFrame and ImGui::Render; with no
// renderer set up for the context it is a plain AddImage.
IMGUI_IMPL_API void ImGui_ImplKavoGL_AddStill(ImDrawList* list, ImTextureID texture, const ImVec2& min,
                                              const ImVec2& max, uint64_t content_key);
