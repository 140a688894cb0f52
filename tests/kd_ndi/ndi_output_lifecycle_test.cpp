// The NDI output's life: one sender while it runs, the hub subscribed only while it runs, and the
// output format settings.
#include <gtest/gtest.h>

#include <cstdint>

#include "KavoDisplayCommon/audio/audio_manager.h"
#include "KavoDisplayCommon/ndi/ndi_output.h"
#include "platform/ndi/ndi_recorder.h"

namespace ndi_output_lifecycle_cases {

namespace recorder = kavo::platform::ndi::recorder;

// The recorder stands in for NDI, so the sender can be checked by its creation settings. The exact
// counts below hold only because the recorder is reset first.
TEST(ndi_output_lifecycle, start_makes_the_named_video_clocked_sender_and_stop_destroys_it) {
  recorder::reset();
  kd::ndi_output output;
  ASSERT_TRUE(output.start());
  EXPECT_TRUE(output.is_running());
  EXPECT_FALSE(output.start()) << "a second start is refused";
  const auto senders = recorder::open_senders();
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0].name, "Kavo Display Connect");
  EXPECT_FALSE(senders[0].has_groups);
  // NDI paces video sends to the frame rate on a sender that clocks video; with audio clocking
  // off, audio sends are not held back that way.
  EXPECT_TRUE(senders[0].clock_video);
  EXPECT_FALSE(senders[0].clock_audio);

  output.stop();
  EXPECT_FALSE(output.is_running());
  EXPECT_TRUE(recorder::open_senders().empty());
  output.stop();  // a second stop has nothing to do
  // Still 1 after two stops: the second one destroyed no sender.
  EXPECT_EQ(recorder::counts().senders_destroyed, 1u);
}

// The hub holds a subscription only while the output runs: a subscription made while stopped would
// fill with blocks that no thread pops.
TEST(ndi_output_lifecycle, the_hub_is_subscribed_only_while_the_output_runs) {
  recorder::reset();
  // Declared before the output so that they are destroyed after it, as the output keeps a pointer
  // to the hub it was given.
  kd::AudioManager hub;
  kd::AudioManager other_hub;
  kd::ndi_output output;

  output.set_audio_manager(&hub);
  EXPECT_EQ(hub.get_subscription_count(), 0u) << "set before start";
  ASSERT_TRUE(output.start());
  EXPECT_EQ(hub.get_subscription_count(), 1u) << "start subscribes the hub set before";

  // Both counts are read without waiting, so the old subscription must have ended and the new one
  // begun by the time this call returns.
  output.set_audio_manager(&other_hub);
  EXPECT_EQ(hub.get_subscription_count(), 0u) << "a new hub ends the old subscription";
  EXPECT_EQ(other_hub.get_subscription_count(), 1u) << "and subscribes at once while running";

  output.stop();
  EXPECT_EQ(other_hub.get_subscription_count(), 0u) << "stop ends the subscription";
  // No hub is set between this stop and start, so a caller that wants sound after a restart has to
  // set it again.
  ASSERT_TRUE(output.start());
  EXPECT_EQ(other_hub.get_subscription_count(), 0u) << "stop forgot the hub";
  output.stop();

  output.set_audio_manager(&hub);
  EXPECT_EQ(hub.get_subscription_count(), 0u) << "set after stop, before a restart";
  ASSERT_TRUE(output.start());
  EXPECT_EQ(hub.get_subscription_count(), 1u) << "the restart subscribes";
  // Clearing ends the subscription while the output is still running; it does not take a stop.
  output.clear_audio_manager();
  EXPECT_EQ(hub.get_subscription_count(), 0u);
  output.stop();
}

TEST(ndi_output_lifecycle, the_output_format_keeps_only_the_values_it_can_send) {
  struct format_case {
    const char* name;
    int rate;
    int channels;
    kd::NdiAudioSampleFormat format;
    // A stored rate or channel count of 0 means follow the source.
    int32_t stored_rate;
    int32_t stored_channels;
    int32_t stored_16bit;
  };
  const format_case cases[] = {
      {"48 kHz stereo 16-bit", 48000, 2, kd::NdiAudioSampleFormat::pcm16, 48000, 2, 1},
      {"44.1 kHz mono float", 44100, 1, kd::NdiAudioSampleFormat::float32, 44100, 1, 0},
      {"32 kHz, 6 channels follow the source", 32000, 6, kd::NdiAudioSampleFormat::float32, 0, 0, 0},
      {"0 and negative values follow the source", 0, -2, kd::NdiAudioSampleFormat::float32, 0, 0, 0},
      {"a format value of 7 is float", 48000, 2, static_cast<kd::NdiAudioSampleFormat>(7), 48000, 2, 0},
  };
  // A fresh output for each row, so that neither stored values nor a raised reconfigure flag carry
  // over from the row before.
  for (const auto& c : cases) {
    kd::ndi_output output;
    output.set_audio_output_format(c.rate, c.channels, c.format);
    EXPECT_EQ(output.audio.out_rate.load(), c.stored_rate) << c.name;
    EXPECT_EQ(output.audio.out_channels.load(), c.stored_channels) << c.name;
    EXPECT_EQ(output.audio.out_16bit.load(), c.stored_16bit) << c.name;
    // A fresh output holds 0 in all three, so any other stored value is a change: 44100, 1, 0
    // raises the flag, while 32 kHz with 6 channels is stored as 0, 0, 0 and leaves it down.
    const bool changed = c.stored_rate != 0 || c.stored_channels != 0 || c.stored_16bit != 0;
    EXPECT_EQ(output.audio.reconfigure.load(), changed) << c.name << ": only a change restarts the stream";
  }
}

}  // namespace ndi_output_lifecycle_cases
