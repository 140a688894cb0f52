#pragma once
// The effect instance: its render entry.
#include <atomic>
#include <cstdint>

#include "OFX/src/KavoDisplayOFXBase.h"

class KavoDisplayProcessorBase;

class KavoDisplayPluginOFX final : public KavoDisplayOFXBase {
 public:
  KavoDisplayPluginOFX(OfxImageEffectHandle handle, KavoDisplayFactory& factory);
  ~KavoDisplayPluginOFX() override;

  void render(const OFX::RenderArguments& args) override;
  void setupAndProcess(KavoDisplayProcessorBase& processor, const OFX::RenderArguments& args);
  void paramsChanged() override {}

  // A subscriber's arrival and departure; nothing reports them yet, so the flag stays 0.
  void on_client_connected() { m_client_connected.store(1); }
  void on_client_disconnected() { m_client_connected.store(0); }

  KavoDisplayFactory& factory() { return m_factory; }

 private:
  template <class PIX, int maxValue>
  void render_depth(int components, const OFX::RenderArguments& args);

  std::atomic<uint8_t> m_client_connected{0};
  // Renders of one instance may run at once: the first one is told apart by an atomic exchange.
  std::atomic<uint8_t> m_rendered_once{0};
};
