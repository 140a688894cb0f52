/*
 * Makes, recognises and frees the GL objects of one share group.
 */
#include "OFX/src/gl/gl_share_group.h"

#include <vector>

std::unique_ptr<gl_share_group> make_share_group(uint64_t id, std::string label) {
  auto group = std::make_unique<gl_share_group>();
  group->id = id;
  group->label = std::move(label);
  // Unlike glGenBuffers, this makes the object itself, so storage and label can be set without
  // binding it.
  glCreateBuffers(1, &group->probe);
  if (group->probe == 0) return nullptr;
  glNamedBufferStorage(group->probe, 4, nullptr, 0);
  glObjectLabel(GL_BUFFER, group->probe, static_cast<GLsizei>(group->label.size()), group->label.c_str());
  return group;
}

bool group_is_current(const gl_share_group& group) {
  // glGetObjectLabel of a name that is no buffer is an error: ask glIsBuffer first.
  if (group.probe == 0 || glIsBuffer(group.probe) != GL_TRUE) return false;
  // Room for the closing zero and one character more: a longer label then comes back with a
  // different length, not cut down to a match.
  std::vector<char> text(group.label.size() + 2, '\0');
  GLsizei length = 0;
  glGetObjectLabel(GL_BUFFER, group.probe, static_cast<GLsizei>(text.size()), &length, text.data());
  return static_cast<size_t>(length) == group.label.size() && group.label.compare(0, std::string::npos, text.data()) == 0;
}

void delete_group_objects(gl_share_group& group) {
  group.words->delete_free();
  if (group.program != 0) glDeleteProgram(group.program);
  if (group.sampler != 0) glDeleteSamplers(1, &group.sampler);
  if (group.probe != 0) glDeleteBuffers(1, &group.probe);
  // Zeroed names make a second call harmless for these three, and group_is_current then answers
  // false.
  group.program = 0;
  group.sampler = 0;
  group.probe = 0;
}
