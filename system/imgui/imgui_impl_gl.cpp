#include "system/imgui/imgui_impl_gl.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "core/log/logger.h"
#include "system/backends/gl_command_buffer.h"
#include "system/backends/gl_render_pass_objects.h"
#include "system/backends/gl_thread_context.h"
#include "system/imgui/imgui_gl_opaque_image.h"
#include "system/imgui/imgui_gl_still.h"
#include "system/imgui/imgui_impl_gl_internal.h"

namespace {

using kavo::ui::buffer_cache;
using kavo::ui::cached_buffer;
using kavo::ui::framebuffer_descriptor;
using kavo::ui::pixel_rect;
using kavo::ui::program_manager;
using kavo::ui::still_identity;
using kavo::ui::ui_programs;

constexpr GLint projection_location = 0;
constexpr GLint hdr_output_location = 1;
constexpr GLuint vertex_binding = 0;

// Framebuffers and vertex arrays are not shared between GL contexts: one pair per context drawn on.
struct context_objects {
  const kavo::system::gl_context* context = nullptr;
  GLuint framebuffer = 0;
  GLuint vertex_array = 0;
};

// A still as ImGui_ImplKavoGL_AddStill was given it; the draw list's marker holds its index.
struct still_request {
  ImTextureID texture = nullptr;
  ImVec2 min;
  ImVec2 max;
  uint64_t content_key = 0;
};

struct ImGui_ImplKavoGL_Data {
  std::shared_ptr<std::function<double()>> clock;
  std::unique_ptr<program_manager> programs;
  std::shared_ptr<buffer_cache> buffers;  // shared with the completion handlers of frames in flight
  framebuffer_descriptor framebuffer;     // the current frame's, from NewFrame
  GLuint font_texture = 0;
  GLuint atlas_sampler = 0;
  GLuint image_sampler = 0;
  GLuint texel_sampler = 0;  // nearest: opaque images drawn texel for texel
  bool device_objects = false;
  bool warned_no_command_buffer = false;
  std::vector<context_objects> containers;
  std::vector<still_request> still_requests;  // this frame's, from NewFrame on
  kavo::ui::still_store still;
};

ImGui_ImplKavoGL_Data* backend_data() {
  return ImGui::GetCurrentContext() != nullptr ? static_cast<ImGui_ImplKavoGL_Data*>(ImGui::GetIO().BackendRendererUserData)
                                               : nullptr;
}

double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

context_objects* objects_for_current_context(ImGui_ImplKavoGL_Data& bd) {
  const kavo::system::gl_context* context = kavo::system::gl_current_context();
  for (context_objects& objects : bd.containers) {
    if (objects.context == context) return &objects;
  }
  context_objects made;
  made.context = context;
  glCreateFramebuffers(1, &made.framebuffer);
  glCreateVertexArrays(1, &made.vertex_array);
  // ImDrawVert: position (two floats at 0), uv (two floats at 8), colour (four normalised bytes at 16).
  const GLuint vao = made.vertex_array;
  glVertexArrayAttribFormat(vao, 0, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, pos));
  glVertexArrayAttribFormat(vao, 1, 2, GL_FLOAT, GL_FALSE, offsetof(ImDrawVert, uv));
  glVertexArrayAttribFormat(vao, 2, 4, GL_UNSIGNED_BYTE, GL_TRUE, offsetof(ImDrawVert, col));
  for (GLuint attribute = 0; attribute < 3; ++attribute) {
    glVertexArrayAttribBinding(vao, attribute, vertex_binding);
    glEnableVertexArrayAttrib(vao, attribute);
  }
  bd.containers.push_back(made);
  return &bd.containers.back();
}

// The still between the current draw list's still markers: what identifies it, and whether this frame
// copied it back rather than drawing it.
struct still_run {
  bool open = false;
  bool replayed = false;
  still_identity identity;
};

// The command's clip rectangle in target pixels, as the scissor test takes it: inside the attachment
// (the display may be larger than the target, as the 1x1 target a frame without a drawable renders
// into is).
pixel_rect scissor_of(const ImDrawCmd& command, const ImVec2& clip_offset, const ImVec2& clip_scale,
                      const ImGui_ImplKavoGL_Target& target) {
  const float right = static_cast<float>(target.width);
  const float bottom = static_cast<float>(target.height);
  const float x0 = std::clamp((command.ClipRect.x - clip_offset.x) * clip_scale.x, 0.0f, right);
  const float y0 = std::clamp((command.ClipRect.y - clip_offset.y) * clip_scale.y, 0.0f, bottom);
  const float x1 = std::clamp((command.ClipRect.z - clip_offset.x) * clip_scale.x, 0.0f, right);
  const float y1 = std::clamp((command.ClipRect.w - clip_offset.y) * clip_scale.y, 0.0f, bottom);
  if (x1 <= x0 || y1 <= y0) return {};
  return {static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
          static_cast<int32_t>(y1 - y0)};
}

// kavo::ui::maps_texel_for_texel with the texture's own size.
bool draws_texel_for_texel(const ImDrawList& list, const ImDrawCmd& command, const ImVec2& clip_offset,
                           const ImVec2& clip_scale, GLuint texture) {
  GLint width = 0, height = 0;
  glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_WIDTH, &width);
  glGetTextureLevelParameteriv(texture, 0, GL_TEXTURE_HEIGHT, &height);
  return kavo::ui::maps_texel_for_texel(list, command, clip_offset, clip_scale, width, height);
}

// The identity of the still `request` names, drawn under `command`'s clip rectangle into `target`.
still_identity identify_still(const still_request& request, const ImDrawCmd& command, const ImVec2& clip_offset,
                              const ImVec2& clip_scale, const ImGui_ImplKavoGL_Target& target, bool hdr_output) {
  still_identity identity;
  identity.texture = static_cast<uint32_t>(reinterpret_cast<intptr_t>(request.texture));
  identity.content_key = request.content_key;
  identity.quad[0] = (request.min.x - clip_offset.x) * clip_scale.x;
  identity.quad[1] = (request.min.y - clip_offset.y) * clip_scale.y;
  identity.quad[2] = (request.max.x - clip_offset.x) * clip_scale.x;
  identity.quad[3] = (request.max.y - clip_offset.y) * clip_scale.y;
  identity.pixels =
      kavo::ui::covered_pixels(identity.quad[0], identity.quad[1], identity.quad[2], identity.quad[3],
                               scissor_of(command, clip_offset, clip_scale, target), target.width, target.height);
  identity.hdr_output = hdr_output;
  identity.target_width = target.width;
  identity.target_height = target.height;
  identity.pixel_format = target.pixel_format;
  return identity;
}

// The texture and program (with its sampler) the draws so far left bound, so that a run of draws with
// one texture binds nothing; after a user callback or a render-state reset nothing is taken as bound.
struct bound_state {
  GLuint texture = 0;
  GLuint program = 0;
  void forget() { *this = {}; }
};

void setup_render_state(const ImDrawData* draw_data, const ui_programs& programs, int fb_width, int fb_height,
                        const context_objects& objects, const cached_buffer& vertices, const cached_buffer& indices) {
  glViewport(0, 0, fb_width, fb_height);
  glEnablei(GL_BLEND, 0);
  glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
  // Both programs write colours premultiplied by alpha: RGB = source x source alpha + destination x
  // (1 - source alpha), alpha = source + destination x (1 - source alpha), with the first product made
  // in the shader. On llvmpipe a blend with a source-alpha factor made a busy UI frame 5 % slower.
  glBlendFuncSeparatei(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glDisable(GL_PRIMITIVE_RESTART);
  glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
  glEnable(GL_SCISSOR_TEST);

  // The display rectangle onto clip space, top at +1: with upper-left clip control that is row 0.
  const float L = draw_data->DisplayPos.x;
  const float R = draw_data->DisplayPos.x + draw_data->DisplaySize.x;
  const float T = draw_data->DisplayPos.y;
  const float B = draw_data->DisplayPos.y + draw_data->DisplaySize.y;
  const float projection[16] = {2.0f / (R - L), 0.0f, 0.0f, 0.0f,  //
                                0.0f, 2.0f / (T - B), 0.0f, 0.0f,  //
                                0.0f, 0.0f, 1.0f, 0.0f,            //
                                (R + L) / (L - R), (T + B) / (B - T), 0.0f, 1.0f};
  for (const GLuint program : {programs.atlas, programs.image}) {
    glProgramUniformMatrix4fv(program, projection_location, 1, GL_FALSE, projection);
  }
  glProgramUniform1ui(programs.image, hdr_output_location, 0u);
  glBindVertexArray(objects.vertex_array);
  glVertexArrayVertexBuffer(objects.vertex_array, vertex_binding, vertices.gl.native, 0, sizeof(ImDrawVert));
  glVertexArrayElementBuffer(objects.vertex_array, indices.gl.native);
}

bool usable_command_buffer(ImGui_ImplKavoGL_Data& bd, kavo::system::gl_command_buffer* buffer) {
  using kavo::system::command_buffer_status;
  const bool open = buffer != nullptr && buffer->status.load() <= command_buffer_status::enqueued;
  if (!open && !bd.warned_no_command_buffer) {
    // Without a completion to wait for, the buffers could be rewritten while the GPU reads them.
    kavo::core::log()->error("ImGui_ImplKavoGL_RenderDrawData: no open command buffer; the UI is not drawn");
    bd.warned_no_command_buffer = true;
  }
  return open;
}

}  // namespace

bool ImGui_ImplKavoGL_Init() {
  IMGUI_CHECKVERSION();
  ImGuiIO& io = ImGui::GetIO();
  if (io.BackendRendererUserData != nullptr) {
    kavo::core::log()->error("ImGui_ImplKavoGL_Init: the context already has a renderer");
    return false;
  }
  auto* bd = IM_NEW(ImGui_ImplKavoGL_Data)();
  bd->clock = std::make_shared<std::function<double()>>(steady_seconds);
  auto clock = [shared = bd->clock] { return (*shared)(); };
  bd->programs = std::make_unique<program_manager>([](const framebuffer_descriptor& target) { return kavo::ui::build_ui_programs(target); },
                                                   clock);
  bd->buffers = std::make_shared<buffer_cache>(clock);
  io.BackendRendererUserData = bd;
  io.BackendRendererName = "imgui_impl_gl";
  io.BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;
  return true;
}

void ImGui_ImplKavoGL_Shutdown() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr) return;
  ImGui_ImplKavoGL_DestroyDeviceObjects();
  bd->buffers->close();  // buffers of frames still in flight are freed when those complete
  ImGuiIO& io = ImGui::GetIO();
  io.BackendRendererName = nullptr;
  io.BackendRendererUserData = nullptr;
  io.BackendFlags &= ~ImGuiBackendFlags_RendererHasVtxOffset;
  IM_DELETE(bd);
}

void ImGui_ImplKavoGL_NewFrame(const ImGui_ImplKavoGL_Target& target) {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr) return;  // not initialised for this context
  bd->framebuffer = framebuffer_descriptor{target.pixel_format, target.sample_count};
  bd->still_requests.clear();
  if (!bd->device_objects) ImGui_ImplKavoGL_CreateDeviceObjects();
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  if (!atlas->IsBuilt() || atlas->TexID == nullptr || bd->font_texture == 0) ImGui_ImplKavoGL_UpdateFontsTexture();
}

bool ImGui_ImplKavoGL_CreateDeviceObjects() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr || !kavo::system::gl_require_context("ImGui_ImplKavoGL_CreateDeviceObjects")) return false;
  // Images are clamped to their edges. The atlas repeats, as the library's own GL backend samples it:
  // its texture coordinates stay inside it, and on llvmpipe repeat wrapping of its power-of-two size
  // costs a few per cent of a UI frame less than clamping.
  glCreateSamplers(1, &bd->image_sampler);
  glCreateSamplers(1, &bd->atlas_sampler);
  for (const GLuint sampler : {bd->image_sampler, bd->atlas_sampler}) {
    glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  }
  glSamplerParameteri(bd->image_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(bd->image_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(bd->atlas_sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glSamplerParameteri(bd->atlas_sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glCreateSamplers(1, &bd->texel_sampler);
  glSamplerParameteri(bd->texel_sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glSamplerParameteri(bd->texel_sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glSamplerParameteri(bd->texel_sampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(bd->texel_sampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  bd->device_objects = true;
  return true;
}

void ImGui_ImplKavoGL_DestroyDeviceObjects() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr) return;
  bd->programs->invalidate();
  kavo::ui::release_still(bd->still);
  if (bd->font_texture != 0) {
    glDeleteTextures(1, &bd->font_texture);
    bd->font_texture = 0;
    ImGui::GetIO().Fonts->SetTexID(nullptr);
  }
  for (GLuint* sampler : {&bd->image_sampler, &bd->atlas_sampler, &bd->texel_sampler}) {
    if (*sampler != 0) glDeleteSamplers(1, sampler);
    *sampler = 0;
  }
  const kavo::system::gl_context* context = kavo::system::gl_current_context();
  for (const context_objects& objects : bd->containers) {
    if (objects.context != context) continue;  // another context's objects go with that context
    glDeleteFramebuffers(1, &objects.framebuffer);
    glDeleteVertexArrays(1, &objects.vertex_array);
  }
  bd->containers.clear();
  bd->device_objects = false;
}

bool ImGui_ImplKavoGL_UpdateFontsTexture() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr || !kavo::system::gl_require_context("ImGui_ImplKavoGL_UpdateFontsTexture")) return false;
  ImFontAtlas* atlas = ImGui::GetIO().Fonts;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // RGBA8 (white, coverage in alpha) rather than one channel swizzled to (1, 1, 1, r): llvmpipe samples
  // four-byte texels on its fast 8-bit path and a one-channel atlas about as slowly as with that path
  // turned off, which made a busy UI frame 15-20 % slower, whether the swizzle or the shader expanded
  // the channel.
  atlas->GetTexDataAsRGBA32(&pixels, &width, &height);
  if (bd->font_texture != 0) glDeleteTextures(1, &bd->font_texture);
  bd->font_texture = 0;
  if (pixels == nullptr || width <= 0 || height <= 0) return false;
  GLuint texture = 0;
  glCreateTextures(GL_TEXTURE_2D, 1, &texture);
  glTextureStorage2D(texture, 1, GL_RGBA8, width, height);
  // Client memory, rows without padding, whatever a transfer left bound.
  glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  glTextureSubImage2D(texture, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
  bd->font_texture = texture;
  atlas->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture)));
  return true;
}

bool ImGui_ImplKavoGL_PreparePipeline() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  return bd != nullptr && static_cast<bool>(bd->programs->request(bd->framebuffer));
}

void ImGui_ImplKavoGL_BeginHdrOutput(const ImDrawList*, const ImDrawCmd*) {}
void ImGui_ImplKavoGL_EndHdrOutput(const ImDrawList*, const ImDrawCmd*) {}
void ImGui_ImplKavoGL_BeginOpaqueImages(const ImDrawList*, const ImDrawCmd*) {}
void ImGui_ImplKavoGL_EndOpaqueImages(const ImDrawList*, const ImDrawCmd*) {}
void ImGui_ImplKavoGL_BeginStill(const ImDrawList*, const ImDrawCmd*) {}
void ImGui_ImplKavoGL_EndStill(const ImDrawList*, const ImDrawCmd*) {}

void ImGui_ImplKavoGL_AddStill(ImDrawList* list, ImTextureID texture, const ImVec2& min, const ImVec2& max,
                               uint64_t content_key) {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr) {
    list->AddImage(texture, min, max);
    return;
  }
  const size_t index = bd->still_requests.size();
  bd->still_requests.push_back({texture, min, max, content_key});
  // The markers keep the image's commands apart: a callback is never merged with the draws around it.
  list->AddCallback(ImGui_ImplKavoGL_BeginStill, reinterpret_cast<void*>(static_cast<intptr_t>(index)));
  list->AddImage(texture, min, max);
  list->AddCallback(ImGui_ImplKavoGL_EndStill, nullptr);
}

void ImGui_ImplKavoGL_RenderDrawData(ImDrawData* draw_data, kavo::system::gl_command_buffer* command_buffer,
                                     const ImGui_ImplKavoGL_Target& target) {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  if (bd == nullptr || draw_data == nullptr || draw_data->CmdListsCount == 0) return;
  const int fb_width = static_cast<int>(draw_data->DisplaySize.x * draw_data->FramebufferScale.x);
  const int fb_height = static_cast<int>(draw_data->DisplaySize.y * draw_data->FramebufferScale.y);
  if (fb_width <= 0 || fb_height <= 0 || target.texture == 0 || target.width <= 0 || target.height <= 0) return;
  if (draw_data->TotalVtxCount == 0 || draw_data->TotalIdxCount == 0) return;
  if (!kavo::system::gl_require_context("ImGui_ImplKavoGL_RenderDrawData")) return;
  if (!usable_command_buffer(*bd, command_buffer)) return;
  const ui_programs programs = bd->programs->request(bd->framebuffer);
  if (!programs) return;  // none ready: this frame's UI is not drawn

  cached_buffer vertices;
  cached_buffer indices;
  if (!bd->buffers->dequeue(static_cast<size_t>(draw_data->TotalVtxCount) * sizeof(ImDrawVert), vertices) ||
      !bd->buffers->dequeue(static_cast<size_t>(draw_data->TotalIdxCount) * sizeof(ImDrawIdx), indices)) {
    if (vertices.gl.native != 0) bd->buffers->give_back({vertices});
    return;
  }
  const context_objects& objects = *objects_for_current_context(*bd);
  glNamedFramebufferTexture(objects.framebuffer, GL_COLOR_ATTACHMENT0, target.texture, 0);
  glNamedFramebufferDrawBuffer(objects.framebuffer, GL_COLOR_ATTACHMENT0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, objects.framebuffer);
  setup_render_state(draw_data, programs, fb_width, fb_height, objects, vertices, indices);
  bound_state bound;

  const ImVec2 clip_offset = draw_data->DisplayPos;
  const ImVec2 clip_scale = draw_data->FramebufferScale;
  auto* vertex_bytes = static_cast<uint8_t*>(vertices.gl.contents);
  auto* index_bytes = static_cast<uint8_t*>(indices.gl.contents);
  size_t vertex_offset = 0;  // in vertices
  size_t index_offset = 0;   // in indices
  GLuint hdr_output = 0;
  bool still_seen = false;
  for (int n = 0; n < draw_data->CmdListsCount; ++n) {
    const ImDrawList* list = draw_data->CmdLists[n];
    if (hdr_output != 0) glProgramUniform1ui(programs.image, hdr_output_location, hdr_output = 0);
    bool opaque_images = false;
    still_run still;
    std::memcpy(vertex_bytes + vertex_offset * sizeof(ImDrawVert), list->VtxBuffer.Data,
                static_cast<size_t>(list->VtxBuffer.Size) * sizeof(ImDrawVert));
    std::memcpy(index_bytes + index_offset * sizeof(ImDrawIdx), list->IdxBuffer.Data,
                static_cast<size_t>(list->IdxBuffer.Size) * sizeof(ImDrawIdx));
    for (int c = 0; c < list->CmdBuffer.Size; ++c) {
      const ImDrawCmd* command = &list->CmdBuffer[c];
      if (command->UserCallback == ImDrawCallback_ResetRenderState) {
        setup_render_state(draw_data, programs, fb_width, fb_height, objects, vertices, indices);
        hdr_output = 0;
        opaque_images = false;
        bound.forget();
        continue;
      }
      if (command->UserCallback == ImGui_ImplKavoGL_BeginHdrOutput || command->UserCallback == ImGui_ImplKavoGL_EndHdrOutput) {
        hdr_output = command->UserCallback == ImGui_ImplKavoGL_BeginHdrOutput ? 1u : 0u;
        glProgramUniform1ui(programs.image, hdr_output_location, hdr_output);
        continue;
      }
      if (command->UserCallback == ImGui_ImplKavoGL_BeginOpaqueImages ||
          command->UserCallback == ImGui_ImplKavoGL_EndOpaqueImages) {
        opaque_images = command->UserCallback == ImGui_ImplKavoGL_BeginOpaqueImages;
        continue;
      }
      if (command->UserCallback == ImGui_ImplKavoGL_BeginStill) {
        const auto index = static_cast<size_t>(reinterpret_cast<intptr_t>(command->UserCallbackData));
        still = {};
        // A multisampled target has no single-sampled copy to keep: its stills are drawn every frame.
        if (index < bd->still_requests.size() && target.sample_count <= 1) {
          still.open = true;
          still.identity =
              identify_still(bd->still_requests[index], *command, clip_offset, clip_scale, target, hdr_output != 0);
          still.replayed = kavo::ui::replay_still(bd->still, still.identity, target.texture);
          still_seen = true;
        }
        continue;
      }
      if (command->UserCallback == ImGui_ImplKavoGL_EndStill) {
        if (still.open && !still.replayed) kavo::ui::record_still(bd->still, still.identity, target.texture);
        still = {};
        continue;
      }
      if (command->UserCallback != nullptr) {
        command->UserCallback(list, command);
        bound.forget();
        continue;
      }
      if (still.replayed) continue;  // its pixels are in the target already
      const pixel_rect scissor = scissor_of(*command, clip_offset, clip_scale, target);
      if (scissor.empty() || command->ElemCount == 0) continue;
      // Row 0 is the top of the target, as it is of the UI: the rectangle is not flipped.
      glScissor(scissor.x, scissor.y, scissor.width, scissor.height);
      const auto texture = static_cast<GLuint>(reinterpret_cast<intptr_t>(command->GetTexID()));
      if (texture != bound.texture || bound.program == 0) {
        const bool atlas = texture == bd->font_texture;
        const GLuint program = atlas ? programs.atlas : programs.image;
        if (program != bound.program) {
          glUseProgram(program);
          glBindSampler(0, atlas ? bd->atlas_sampler : bd->image_sampler);
          bound.program = program;
        }
        glBindTextureUnit(0, texture);
        bound.texture = texture;
      }
      // The state an opaque image changes is put back right after its draw: one or two a frame.
      const bool opaque = opaque_images && texture != bd->font_texture;
      const bool texel_for_texel = opaque && draws_texel_for_texel(*list, *command, clip_offset, clip_scale, texture);
      if (opaque) glDisablei(GL_BLEND, 0);
      if (texel_for_texel) glBindSampler(0, bd->texel_sampler);
      glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(command->ElemCount), GL_UNSIGNED_SHORT,
                               reinterpret_cast<void*>((index_offset + command->IdxOffset) * sizeof(ImDrawIdx)),
                               static_cast<GLint>(vertex_offset + command->VtxOffset));
      if (texel_for_texel) glBindSampler(0, bd->image_sampler);
      if (opaque) glEnablei(GL_BLEND, 0);
    }
    vertex_offset += static_cast<size_t>(list->VtxBuffer.Size);
    index_offset += static_cast<size_t>(list->IdxBuffer.Size);
  }

  // A still kept for a picture no longer shown would hold a target-sized texture for nothing.
  if (!still_seen) kavo::ui::release_still(bd->still);
  // Later work (the present blit above all) must not inherit the UI's scissor rectangle.
  glDisable(GL_SCISSOR_TEST);
  glBindSampler(0, 0);
  glBindVertexArray(0);
  glUseProgram(0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  kavo::system::detach_pass_framebuffer(objects.framebuffer);

  kavo::system::add_completed_handler(command_buffer, [buffers = bd->buffers, vertices, indices](kavo::system::gl_command_buffer*) {
    buffers->give_back({vertices, indices});
  });
}

namespace kavo::ui {

program_manager* gl_renderer_programs() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  return bd != nullptr ? bd->programs.get() : nullptr;
}

buffer_cache* gl_renderer_buffers() {
  ImGui_ImplKavoGL_Data* bd = backend_data();
  return bd != nullptr ? bd->buffers.get() : nullptr;
}

void gl_renderer_set_clock(std::function<double()> clock) {
  if (ImGui_ImplKavoGL_Data* bd = backend_data()) *bd->clock = std::move(clock);
}

void gl_renderer_set_program_builder(program_manager::build_function build) {
  if (ImGui_ImplKavoGL_Data* bd = backend_data()) bd->programs->set_build(std::move(build));
}

}  // namespace kavo::ui
