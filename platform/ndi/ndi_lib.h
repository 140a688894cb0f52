#pragma once
// The NDI sending calls the display application makes, with the C types of NDI's public API laid out
// exactly as the runtime library (libndi.so.6) expects them, so a frame description filled here can be
// handed to the runtime unchanged.
//
// Which backend answers is decided once, at the first call (ndi_status.h tells which and why):
//   - KAVO_NDI_BACKEND=recorder: the built-in recorder (ndi_recorder.h), for tests;
//   - else the runtime, loaded with dlopen from $NDI_RUNTIME_DIR_V6/libndi.so.6 when that variable is
//     set, else libndi.so.6 on the loader's path;
//   - else nothing: NDIlib_initialize returns false, NDIlib_send_create returns null and the sends do
//     nothing.
//
// The functions below are ours, not the runtime's: they have hidden visibility so that, whatever the
// executable exports, the runtime's own calls to its NDIlib_* symbols never land here.
#include <cstddef>
#include <cstdint>

// A FourCC as NDI packs it: the first character in the lowest byte ("UYVY" -> 'U' | 'Y' << 8 | ...).
constexpr std::uint32_t kavo_ndi_fourcc(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(a)) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(d)) << 24;
}

// Int-sized, as the runtime reads it. Only the layouts the display sends are named.
enum NDIlib_FourCC_video_type_e : std::int32_t {
  NDIlib_FourCC_video_type_UYVY = static_cast<std::int32_t>(kavo_ndi_fourcc('U', 'Y', 'V', 'Y')),
  NDIlib_FourCC_video_type_P216 = static_cast<std::int32_t>(kavo_ndi_fourcc('P', '2', '1', '6')),
  NDIlib_FourCC_video_type_BGRA = static_cast<std::int32_t>(kavo_ndi_fourcc('B', 'G', 'R', 'A')),
  // The shorter spellings NDI's documentation also uses.
  NDIlib_FourCC_type_UYVY = NDIlib_FourCC_video_type_UYVY,
  NDIlib_FourCC_type_P216 = NDIlib_FourCC_video_type_P216,
  NDIlib_FourCC_type_BGRA = NDIlib_FourCC_video_type_BGRA,
};

enum NDIlib_frame_format_type_e : std::int32_t {
  NDIlib_frame_format_type_interleaved = 0,
  NDIlib_frame_format_type_progressive = 1,
  NDIlib_frame_format_type_field_0 = 2,
  NDIlib_frame_format_type_field_1 = 3,
};

// A timecode of this value asks the sender to make one up from its clock.
inline constexpr std::int64_t NDIlib_send_timecode_synthesize = INT64_MAX;

// The handle of one sender; null when it could not be made.
typedef void* NDIlib_send_instance_t;

struct NDIlib_send_create_t {
  const char* p_ndi_name = nullptr;  // UTF-8; the machine name is put in front by the runtime
  const char* p_groups = nullptr;    // comma-separated; null = the default groups
  bool clock_video = false;          // send_video_v2 waits so frames leave at their frame rate
  bool clock_audio = false;          // the same for the audio sends
};

struct NDIlib_video_frame_v2_t {
  int xres = 0;
  int yres = 0;
  NDIlib_FourCC_video_type_e FourCC{};
  int frame_rate_N = 0;
  int frame_rate_D = 0;
  float picture_aspect_ratio = 0.0f;  // 0 = xres / yres
  NDIlib_frame_format_type_e frame_format_type{};
  std::int64_t timecode = 0;  // 100 ns units, or NDIlib_send_timecode_synthesize
  std::uint8_t* p_data = nullptr;
  union {
    int line_stride_in_bytes = 0;  // the uncompressed layouts
    int data_size_in_bytes;        // compressed ones (not sent here)
  };
  const char* p_metadata = nullptr;  // one XML text, or null
  std::int64_t timestamp = 0;        // filled in by a receiver; 0 when sending
};

struct NDIlib_audio_frame_interleaved_16s_t {
  int sample_rate = 0;
  int no_channels = 0;
  int no_samples = 0;  // per channel
  std::int64_t timecode = 0;
  int reference_level = 0;  // dB of headroom the 16-bit samples are scaled to
  std::int16_t* p_data = nullptr;
};

struct NDIlib_audio_frame_interleaved_32f_t {
  int sample_rate = 0;
  int no_channels = 0;
  int no_samples = 0;  // per channel
  std::int64_t timecode = 0;
  float* p_data = nullptr;
};

// The runtime reads these structs at these offsets (x86-64 System V); a field moved here would be read
// as another by the real library, so the layout is pinned.
static_assert(sizeof(NDIlib_send_create_t) == 24);
static_assert(offsetof(NDIlib_send_create_t, clock_video) == 16);
static_assert(offsetof(NDIlib_send_create_t, clock_audio) == 17);
static_assert(sizeof(NDIlib_video_frame_v2_t) == 72);
static_assert(offsetof(NDIlib_video_frame_v2_t, FourCC) == 8);
static_assert(offsetof(NDIlib_video_frame_v2_t, picture_aspect_ratio) == 20);
static_assert(offsetof(NDIlib_video_frame_v2_t, frame_format_type) == 24);
static_assert(offsetof(NDIlib_video_frame_v2_t, timecode) == 32);
static_assert(offsetof(NDIlib_video_frame_v2_t, p_data) == 40);
static_assert(offsetof(NDIlib_video_frame_v2_t, line_stride_in_bytes) == 48);
static_assert(offsetof(NDIlib_video_frame_v2_t, data_size_in_bytes) == 48);
static_assert(offsetof(NDIlib_video_frame_v2_t, p_metadata) == 56);
static_assert(offsetof(NDIlib_video_frame_v2_t, timestamp) == 64);
static_assert(sizeof(NDIlib_audio_frame_interleaved_16s_t) == 40);
static_assert(offsetof(NDIlib_audio_frame_interleaved_16s_t, timecode) == 16);
static_assert(offsetof(NDIlib_audio_frame_interleaved_16s_t, reference_level) == 24);
static_assert(offsetof(NDIlib_audio_frame_interleaved_16s_t, p_data) == 32);
static_assert(sizeof(NDIlib_audio_frame_interleaved_32f_t) == 32);
static_assert(offsetof(NDIlib_audio_frame_interleaved_32f_t, timecode) == 16);
static_assert(offsetof(NDIlib_audio_frame_interleaved_32f_t, p_data) == 24);

#define KAVO_NDI_CALL __attribute__((visibility("hidden")))

extern "C" {
// Counted: every successful initialize wants one destroy; a destroy with no initialize outstanding does
// nothing. False when no backend is available.
KAVO_NDI_CALL bool NDIlib_initialize(void);
KAVO_NDI_CALL void NDIlib_destroy(void);

// Null when no backend is available, settings is null or the backend refuses.
KAVO_NDI_CALL NDIlib_send_instance_t NDIlib_send_create(const NDIlib_send_create_t* p_create_settings);
KAVO_NDI_CALL void NDIlib_send_destroy(NDIlib_send_instance_t p_instance);

// Synchronous: the frame's memory may be reused or freed as soon as the call returns. With clock_video
// the call returns no sooner than one frame period after the previous one.
KAVO_NDI_CALL void NDIlib_send_send_video_v2(NDIlib_send_instance_t p_instance,
                                             const NDIlib_video_frame_v2_t* p_video_data);
KAVO_NDI_CALL void NDIlib_util_send_send_audio_interleaved_16s(
    NDIlib_send_instance_t p_instance, const NDIlib_audio_frame_interleaved_16s_t* p_audio_data);
KAVO_NDI_CALL void NDIlib_util_send_send_audio_interleaved_32f(
    NDIlib_send_instance_t p_instance, const NDIlib_audio_frame_interleaved_32f_t* p_audio_data);
}
