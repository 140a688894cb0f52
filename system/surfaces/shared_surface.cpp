/*
 * Puts an image in a POSIX shared-memory object and passes it between processes through a mapping
 * guarded by a sequence number. Creating sizes the object, maps it and fills in the header;
 * opening maps an existing object and takes its sizes from one checked copy of that header. Both
 * yield a shared_surface that must go back through close_shared_surface. Writing brackets its copy
 * with an odd and then an even number, and the two copying readers share one attempt, differing
 * only in how long they keep trying.
 */
#include "system/surfaces/shared_surface.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "core/log/logger.h"
#include "system/surfaces/pixel_format_bytes.h"

namespace kavo::system {
namespace {

// errno as text; strerror shares one buffer between threads.
std::string os_error() { return std::error_code(errno, std::generic_category()).message(); }

// Pixels start on a cache line of their own.
constexpr uint32_t header_bytes = 64;
// The struct takes 48 bytes, so 16 spare bytes lie between it and the pixels.
static_assert(sizeof(shared_surface_header) <= header_bytes);
// An atomic that fell back to a lock would take it in its own process's memory, which keeps no
// other process out.
static_assert(std::atomic_ref<uint64_t>::is_always_lock_free, "the sequence number is shared between processes");
// At this side and 16 bytes per pixel a row is 262144 bytes, which fits 32 bits, but the image is
// 4294967296 bytes, one more than 32 bits can hold; hence the 64-bit pixel_bytes.
constexpr int32_t max_side = 16384;
constexpr size_t max_name_characters = 200;

// A const surface still gives a writable number, because const covers the header pointer and not
// what it points to. shared_surface_unchanged_since needs this.
std::atomic_ref<uint64_t> sequence_of(const shared_surface* surface) {
  return std::atomic_ref<uint64_t>(surface->header->sequence);
}

// The slash is left out, so a name has only its leading one. Spelled-out ranges keep the answer
// independent of the locale.
bool name_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The process id and counter tell apart the names of running processes; the random part, eight hex
// digits, makes a clash with a name left by an earlier process with the same id unlikely. If one
// clashes anyway, O_EXCL in create_shared_surface makes the call fail.
fbstring unique_name() {
  static std::atomic<uint32_t> counter{0};
  std::random_device random;
  return fmt::format("/kavo_surface_{}_{}_{:08x}", getpid(), counter.fetch_add(1), random());
}

// Sizes of a surface, or false when they do not describe one.
bool surface_sizes(int32_t width, int32_t height, uint32_t pixel_format, uint32_t& row_bytes, uint64_t& pixel_bytes) {
  const int32_t pixel_size = texture_pixelformat_bytesize(pixel_format);
  if (width <= 0 || height <= 0 || width > max_side || height > max_side || pixel_size == 0) return false;
  // For 1920x1080 at 4 bytes per pixel: 7680 bytes a row, 8294400 in all.
  row_bytes = static_cast<uint32_t>(width) * static_cast<uint32_t>(pixel_size);
  pixel_bytes = static_cast<uint64_t>(row_bytes) * static_cast<uint64_t>(height);
  return true;
}

shared_surface* map_surface(const char* name, int fd, size_t bytes, bool owner) {
  void* mapping = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) {
    kavo::core::log()->error("shared_surface::map '{}': mmap failed: {}", name, os_error());
    return nullptr;
  }
  // Only the mapping's own fields are set here. The sizes and the pixel pointer stay zero and null
  // until the caller has written or checked the header.
  auto* surface = new shared_surface;
  surface->name = name;
  surface->mapping = mapping;
  surface->mapping_bytes = bytes;
  surface->header = static_cast<shared_surface_header*>(mapping);
  surface->owner = owner;
  return surface;
}

}  // namespace

bool check_shared_surface_header(const shared_surface_header& header, uint64_t object_bytes,
                                 shared_surface_layout& out) {
  uint32_t row_bytes = 0;
  uint64_t pixel_bytes = 0;
  const bool sized = surface_sizes(header.width, header.height, header.pixel_format, row_bytes, pixel_bytes);
  // The order matters: header_bytes is known to be no larger than the object before it is
  // subtracted, so the unsigned difference cannot wrap. An object of 8294464 bytes with a 64-byte
  // header leaves 8294400, just enough for a 1920x1080 image at 4 bytes per pixel. The multiple of
  // 8 keeps the pixels 8-byte aligned.
  const bool fits = header.header_bytes >= sizeof(shared_surface_header) && header.header_bytes % 8 == 0 &&
                    header.header_bytes <= object_bytes && pixel_bytes <= object_bytes - header.header_bytes;
  // Row and image sizes must equal those computed from width, height and format, so a header
  // cannot claim padding or a size of its own. On refusal `out` is left untouched.
  if (std::memcmp(header.magic, shared_surface_magic, sizeof header.magic) != 0 ||
      header.version != shared_surface_version || !sized || header.row_bytes != row_bytes ||
      header.pixel_bytes != pixel_bytes || !fits) {
    return false;
  }
  out.header_bytes = header.header_bytes;
  out.width = header.width;
  out.height = header.height;
  out.pixel_format = header.pixel_format;
  out.row_bytes = row_bytes;
  out.pixel_bytes = pixel_bytes;
  return true;
}

bool is_valid_shared_surface_name(const char* name) {
  if (name == nullptr || name[0] != '/') return false;
  const size_t length = std::strlen(name + 1);
  if (length == 0 || length > max_name_characters) return false;
  for (const char* c = name + 1; *c != '\0'; ++c) {
    if (!name_character(*c)) return false;
  }
  return true;
}

shared_surface* create_shared_surface(const char* name, int32_t width, int32_t height, uint32_t pixel_format) {
  auto log = kavo::core::log();
  uint32_t row_bytes = 0;
  uint64_t pixel_bytes = 0;
  if (!surface_sizes(width, height, pixel_format, row_bytes, pixel_bytes)) {
    log->error("shared_surface::create: no surface of {}x{}, format {}", width, height, pixel_format);
    return nullptr;
  }
  const fbstring chosen = name != nullptr ? fbstring(name) : unique_name();
  if (!is_valid_shared_surface_name(chosen.c_str())) {
    log->error("shared_surface::create: refused name '{}'", chosen);
    return nullptr;
  }
  // O_EXCL fails on a name already in use, so an existing object is not resized or overwritten.
  const int fd = shm_open(chosen.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    log->error("shared_surface::create '{}': shm_open failed: {}", chosen, os_error());
    return nullptr;
  }
  const size_t bytes = header_bytes + pixel_bytes;
  shared_surface* surface = nullptr;
  // A new object has length 0; growing it fills it with zeroes, which is where the blank first
  // image comes from.
  if (ftruncate(fd, static_cast<off_t>(bytes)) != 0) {
    log->error("shared_surface::create '{}': ftruncate failed: {}", chosen, os_error());
  } else {
    surface = map_surface(chosen.c_str(), fd, bytes, true);
  }
  // The mapping outlives the descriptor, so it can be closed whether or not mapping succeeded.
  close(fd);
  if (surface == nullptr) {
    // O_EXCL proved that this call made the object, so the name removed is its own.
    shm_unlink(chosen.c_str());
    return nullptr;
  }
  // An opener may arrive while these fields are being filled in. Each of them, from magic to
  // pixel_bytes, is refused by check_shared_surface_header while still zero.
  shared_surface_header* header = surface->header;
  std::memcpy(header->magic, shared_surface_magic, sizeof header->magic);
  header->version = shared_surface_version;
  header->header_bytes = header_bytes;
  header->width = width;
  header->height = height;
  header->pixel_format = pixel_format;
  header->row_bytes = row_bytes;
  header->pixel_bytes = pixel_bytes;
  sequence_of(surface).store(0, std::memory_order_release);
  surface->width = width;
  surface->height = height;
  surface->pixel_format = pixel_format;
  surface->row_bytes = row_bytes;
  surface->pixel_bytes = pixel_bytes;
  surface->pixels = static_cast<uint8_t*>(surface->mapping) + header_bytes;
  return surface;
}

shared_surface* open_shared_surface(const char* name) {
  auto log = kavo::core::log();
  if (!is_valid_shared_surface_name(name)) {
    log->error("shared_surface::open: refused name '{}'", name != nullptr ? name : "");
    return nullptr;
  }
  const int fd = shm_open(name, O_RDWR | O_CLOEXEC, 0);
  if (fd < 0) {
    log->error("shared_surface::open '{}': shm_open failed: {}", name, os_error());
    return nullptr;
  }
  struct stat info {};
  shared_surface* surface = nullptr;
  // Checked before mapping, since touching a page wholly beyond the object's end raises SIGBUS.
  if (fstat(fd, &info) != 0 || info.st_size < static_cast<off_t>(header_bytes)) {
    log->error("shared_surface::open '{}': too small for a surface header", name);
  } else {
    surface = map_surface(name, fd, static_cast<size_t>(info.st_size), false);
  }
  close(fd);
  if (surface == nullptr) return nullptr;

  // One copy of the header, checked; the live header may change under us.
  shared_surface_header header;
  std::memcpy(&header, surface->header, sizeof header);
  shared_surface_layout layout;
  if (!check_shared_surface_header(header, surface->mapping_bytes, layout)) {
    log->error("shared_surface::open '{}': not a valid surface (version {}, {}x{}, format {})", name, header.version,
               header.width, header.height, header.pixel_format);
    // owner is false here, so this unmaps without removing the other process's name.
    close_shared_surface(surface);
    return nullptr;
  }
  surface->width = layout.width;
  surface->height = layout.height;
  surface->pixel_format = layout.pixel_format;
  surface->row_bytes = layout.row_bytes;
  surface->pixel_bytes = layout.pixel_bytes;
  // The offset comes from the checked header, as a surface may place its pixels elsewhere than at
  // 64.
  surface->pixels = static_cast<uint8_t*>(surface->mapping) + layout.header_bytes;
  return surface;
}

void close_shared_surface(shared_surface* surface) {
  if (surface == nullptr) return;
  if (surface->mapping != nullptr) munmap(surface->mapping, surface->mapping_bytes);
  if (surface->owner) shm_unlink(surface->name.c_str());
  delete surface;
}

// The acquiring load pairs with the releasing store in write_shared_surface: whoever sees an even
// number also sees the pixels stored before it. A null surface gives 0, the same as a new one.
uint64_t shared_surface_sequence(const shared_surface* surface) {
  return surface != nullptr && surface->header != nullptr ? sequence_of(surface).load(std::memory_order_acquire) : 0;
}

// Expects one writer at a time: the number is read and then set in separate steps, which do not
// keep a second writer out.
bool write_shared_surface(shared_surface* surface, const void* pixels, size_t bytes) {
  if (surface == nullptr || pixels == nullptr || bytes != surface->pixel_bytes) {
    kavo::core::log()->error("shared_surface::write: {} bytes for a surface of {}", bytes,
                             surface != nullptr ? surface->pixel_bytes : 0);
    return false;
  }
  auto sequence = sequence_of(surface);
  // An odd number left by a writer that died mid-image stays odd until this image is complete.
  const uint64_t seen = sequence.load(std::memory_order_relaxed);
  // From 4 the number goes to 5 and then 6; from a leftover 5 it stays 5 and then becomes 6.
  const uint64_t writing = (seen & 1u) != 0 ? seen : seen + 1;
  // An acquiring exchange: the pixel writes cannot move ahead of the odd number.
  sequence.exchange(writing, std::memory_order_acq_rel);
  std::memcpy(surface->pixels, pixels, bytes);
  sequence.store(writing + 1, std::memory_order_release);
  return true;
}

// With 6 read before, a writer at work makes it 7 and a finished one 8, and both fail the
// comparison. Adding 0 leaves the number as it was but is still a write, so the mapping must be
// writable.
bool shared_surface_unchanged_since(const shared_surface* surface, uint64_t sequence) {
  if (surface == nullptr || surface->header == nullptr || (sequence & 1u) != 0) return false;
  // A releasing read-modify-write: the pixel reads before it cannot move behind it.
  return sequence_of(surface).fetch_add(0, std::memory_order_acq_rel) == sequence;
}

namespace {

bool readable(const shared_surface* surface, const void* out, size_t bytes, const char* where) {
  if (surface != nullptr && out != nullptr && bytes == surface->pixel_bytes) return true;
  kavo::core::log()->error("{}: {} bytes for a surface of {}", where, bytes, surface != nullptr ? surface->pixel_bytes : 0);
  return false;
}

// One copy of a stable image, or false when a writer was at it.
bool copy_once(const shared_surface* surface, void* out, size_t bytes, uint64_t* sequence_out) {
  const uint64_t before = shared_surface_sequence(surface);
  if ((before & 1u) != 0) return false;
  std::memcpy(out, surface->pixels, bytes);
  if (!shared_surface_unchanged_since(surface, before)) return false;
  // Set only on success. After a failed attempt `out` may hold a mix of two images.
  if (sequence_out != nullptr) *sequence_out = before;
  return true;
}

}  // namespace

bool read_shared_surface(const shared_surface* surface, void* out, size_t bytes, uint64_t* sequence_out) {
  if (!readable(surface, out, bytes, "shared_surface::read")) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  // The time is checked between attempts, so a copy already started runs to its end even past the
  // deadline.
  while (std::chrono::steady_clock::now() < deadline) {
    if (copy_once(surface, out, bytes, sequence_out)) return true;
    std::this_thread::yield();
  }
  kavo::core::log()->error("shared_surface::read '{}': a writer held the surface for a second", surface->name);
  return false;
}

bool try_read_shared_surface(const shared_surface* surface, void* out, size_t bytes, uint64_t* sequence_out,
                             int attempts) {
  if (!readable(surface, out, bytes, "shared_surface::try_read")) return false;
  // Zero or negative `attempts` returns false without copying. Running out of attempts logs
  // nothing, unlike read_shared_surface.
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (copy_once(surface, out, bytes, sequence_out)) return true;
  }
  return false;
}

}  // namespace kavo::system
