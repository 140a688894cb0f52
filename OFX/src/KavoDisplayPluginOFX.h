#pragma once
// The effect instance: its render entry.
#include <atomic>
#include <cstdint>

#include "OFX/src/KavoDisplayOFXBase.h"
#include "OFX/src/processor_error_posts.h"

class KavoDisplayProcessorBase;

class KavoDisplayPluginOFX final : public KavoDisplayOFXBase {
 public:
  KavoDisplayPluginOFX(OfxImageEffectHandle handle, KavoDisplayFactory& factory);
  ~KavoDisplayPluginOFX() override;

  void render(const OFX::RenderArguments& args) override;
  void setupAndProcess(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args);
  void paramsChanged() override {}
  // The host's OpenGL context starts or stops being one this instance renders with.
  void contextAttached() override;
  void contextDetached() override;

  // A processor's error text: posted to the host once per distinct text, logged (rate-limited) each time.
  void report_processor_error(const char* text);

  // A subscriber's arrival and departure; nothing reports them yet, so the flag stays 0.
  void on_client_connected() { m_client_connected.store(1); }
  void on_client_disconnected() { m_client_connected.store(0); }

  KavoDisplayFactory& factory() { return m_factory; }

 private:
  template <class PIX, int maxValue>
  void render_depth(int components, const OFX::RenderArguments& args);
  // The OpenGL render's textures, checked as the images are.
  void setupOpenGL(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args);
  template <class ImageOrTexture>
  void refuse_output_unlike_its_clip(const ImageOrTexture& output, const OFX::RenderArguments& args);
  template <class ImageOrTexture>
  void refuse_other_field(const ImageOrTexture& picture, const OFX::RenderArguments& args);
  // What both render paths do once their images or textures are set: options, then the processing.
  void configureAndProcess(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args, bool thumbnail);
  // The source clip's thumbnail flag; false in a host without it.
  bool rendering_thumbnail() const;

  std::atomic<uint8_t> m_client_connected{0};
  // Renders of one instance may run at once: the first one is told apart by an atomic exchange.
  std::atomic<uint8_t> m_rendered_once{0};
  processor_error_posts m_error_posts;
};
