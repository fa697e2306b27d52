/*
 * Picks a graphics card that can show a picture and drives one of its outputs from a buffer in
 * plain memory. FindDrmDevice probes the cards and returns a descriptor that is already the
 * device's master; Start then chooses the output, remembers what its CRTC showed, makes, registers
 * and maps the buffer, and has Show put it on the screen. Release and Acquire only pass the
 * mastership on and back, while buffer and mapping stay. Stop undoes Start and also cleans up
 * after a Start that failed halfway, so an id of 0 has to mean "not held".
 */
#include "platform/kms/drm_screen.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/host_stop.h"

namespace velmox::platform {

namespace {

// The devices looked at, /dev/dri/card0 to card<kMostCards - 1>.
constexpr int kMostCards = 16;
// Counts a device reports are taken as at most this large.
constexpr std::uint32_t kMostObjects = 64;
constexpr std::uint32_t kMostModes = 256;
// The largest screen a buffer is made for.
constexpr std::uint32_t kLargestSide = 8192;

// A call that a signal interrupted, or that the device asks to have repeated, is made again, so
// callers see only final results, with errno as the last ioctl left it.
int Control(int fd, unsigned long request, void* argument) {
  for (;;) {
    const int result = ioctl(fd, request, argument);
    if (result == 0 || (errno != EINTR && errno != EAGAIN)) return result;
  }
}

// The kernel's structures carry addresses as 64-bit integers. The vector must not grow between
// this and the ioctl, or the address goes stale.
template <typename T>
std::uint64_t Pointer(std::vector<T>& items) {
  return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(items.data()));
}

struct Output {
  std::uint32_t connector = 0;
  std::uint32_t crtc = 0;
  drm_mode_modeinfo mode{};
};

// A connected output with a mode, and a CRTC that can drive it (the one that
// drives it now, where there is one); none when the device has none.
std::optional<Output> FindOutput(int fd) {
  // The kernel is asked twice: with all counts 0 it only reports how many objects there are, and
  // the second call fills the arrays made from that.
  drm_mode_card_res counts{};
  if (Control(fd, DRM_IOCTL_MODE_GETRESOURCES, &counts) != 0) return std::nullopt;
  std::vector<std::uint32_t> crtcs(std::min(counts.count_crtcs, kMostObjects));
  std::vector<std::uint32_t> connectors(std::min(counts.count_connectors, kMostObjects));
  drm_mode_card_res resources{};
  resources.crtc_id_ptr = Pointer(crtcs);
  resources.count_crtcs = static_cast<std::uint32_t>(crtcs.size());
  resources.connector_id_ptr = Pointer(connectors);
  resources.count_connectors = static_cast<std::uint32_t>(connectors.size());
  if (Control(fd, DRM_IOCTL_MODE_GETRESOURCES, &resources) != 0) return std::nullopt;
  // The second call reports its own total, which may differ if something was plugged in meanwhile.
  // The smaller number counts: 3 places and 2 reported leave 2, and so do 2 places and 3 reported.
  crtcs.resize(std::min<std::size_t>(crtcs.size(), resources.count_crtcs));
  connectors.resize(std::min<std::size_t>(connectors.size(), resources.count_connectors));
  for (const std::uint32_t id : connectors) {
    drm_mode_get_connector connector{};
    connector.connector_id = id;
    // The first call also looks at what is plugged in.
    if (Control(fd, DRM_IOCTL_MODE_GETCONNECTOR, &connector) != 0) continue;
    constexpr std::uint32_t kConnected = 1;
    if (connector.connection != kConnected || connector.count_modes == 0) continue;
    std::vector<drm_mode_modeinfo> modes(std::min(connector.count_modes, kMostModes));
    std::vector<std::uint32_t> encoders(std::min(connector.count_encoders, kMostObjects));
    drm_mode_get_connector listed{};
    listed.connector_id = id;
    listed.modes_ptr = Pointer(modes);
    listed.count_modes = static_cast<std::uint32_t>(modes.size());
    listed.encoders_ptr = Pointer(encoders);
    listed.count_encoders = static_cast<std::uint32_t>(encoders.size());
    if (Control(fd, DRM_IOCTL_MODE_GETCONNECTOR, &listed) != 0) continue;
    modes.resize(std::min<std::size_t>(modes.size(), listed.count_modes));
    encoders.resize(std::min<std::size_t>(encoders.size(), listed.count_encoders));
    // The upper limit bounds the buffer: 8192 x 8192 pixels of 4 bytes are 256 MiB.
    const auto usable = [](const drm_mode_modeinfo& mode) {
      return mode.hdisplay > 0 && mode.vdisplay > 0 && mode.hdisplay <= kLargestSide &&
             mode.vdisplay <= kLargestSide;
    };
    // The output's own (preferred) mode: a flat panel shows it sharp.
    auto mode = std::find_if(modes.begin(), modes.end(), [&](const drm_mode_modeinfo& m) {
      return usable(m) && (m.type & DRM_MODE_TYPE_PREFERRED) != 0;
    });
    // With no usable preferred mode, the first usable one in the device's order is taken.
    if (mode == modes.end()) mode = std::find_if(modes.begin(), modes.end(), usable);
    if (mode == modes.end()) continue;
    // The CRTC of the encoder in use, else any that an encoder can drive.
    std::optional<std::uint32_t> crtc;
    // A CRTC that is merely possible does not end the search, because a later encoder may be the
    // one in use, and its CRTC then replaces the candidate.
    for (const std::uint32_t encoder_id : encoders) {
      drm_mode_get_encoder encoder{};
      encoder.encoder_id = encoder_id;
      if (Control(fd, DRM_IOCTL_MODE_GETENCODER, &encoder) != 0) continue;
      if (encoder_id == listed.encoder_id && encoder.crtc_id != 0) {
        crtc = encoder.crtc_id;
        break;
      }
      for (std::size_t i = 0; i < crtcs.size() && !crtc; ++i) {
        // The mask counts positions in the device's CRTC list, not ids: mask 2 means crtcs[1]. The
        // list must therefore keep the kernel's order.
        if ((encoder.possible_crtcs & (1U << i)) != 0) crtc = crtcs[i];
      }
    }
    if (crtc) return Output{id, *crtc, *mode};
  }
  return std::nullopt;
}

// Why a device could not be opened, in a person's words, and what would help.
void TellOpenFailure(int error, DrmFinding& finding) {
  if (error == EACCES || error == EPERM) {
    finding.failure = "permission denied";
    finding.remedy = "add yourself to the video group";
  } else {
    finding.failure = std::strerror(error);
  }
}

}  // namespace

// Each check is made only if the one before it passed, so the mastership is never requested on a
// card that could not show the picture. Of several failures the first is reported: with card0
// denied and card1 without a screen, card0 is named.
DrmFinding FindDrmDevice() {
  DrmFinding finding;
  for (int card = 0; card < kMostCards; ++card) {
    const std::string path = "/dev/dri/card" + std::to_string(card);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      // A missing card is no failure to report, and the numbers can have gaps, so the search goes
      // on.
      if (errno == ENOENT || errno == ENXIO || errno == ENODEV) continue;
      // A later device may do; this one is named if none does.
      if (finding.failure.empty()) {
        finding.path = path;
        TellOpenFailure(errno, finding);
      }
      continue;
    }
    drm_get_cap dumb{.capability = DRM_CAP_DUMB_BUFFER, .value = 0};
    const bool can_draw = Control(fd, DRM_IOCTL_GET_CAP, &dumb) == 0 && dumb.value != 0;
    const bool has_output = can_draw && FindOutput(fd).has_value();
    // The first to open a device with no master is its master already.
    const bool master = has_output && Control(fd, DRM_IOCTL_SET_MASTER, nullptr) == 0;
    if (master) {
      finding.fd = fd;
      finding.path = path;
      // An earlier card may have left its failure here; a finding with a descriptor carries none.
      finding.failure.clear();
      finding.remedy.clear();
      return finding;
    }
    close(fd);
    if (!finding.failure.empty()) continue;
    finding.path = path;
    if (!can_draw) {
      finding.failure = "it cannot make a framebuffer of plain memory";
    } else if (!has_output) {
      finding.failure = "no screen is connected to it";
    } else {
      finding.failure = "another program (a desktop?) holds it";
      finding.remedy = "run it on a console that no desktop is using";
    }
  }
  // Every card that was there but was turned down has set the path, so an empty one means that
  // none was found.
  if (finding.path.empty()) {
    finding.failure = "there is no DRM device";
    finding.remedy = "load the driver of the graphics card (with kernel mode setting)";
  }
  return finding;
}

// Stop still needs the descriptor for its ioctls, so the close comes last.
DrmScreen::~DrmScreen() {
  Stop();
  close(fd_);
}

// Does nothing while the buffer is mapped. Each id goes into its member before the next step can
// fail, so that Stop finds everything there is to free.
void DrmScreen::Start() {
  if (map_ != nullptr) return;
  const auto fail = [this](const std::string& what) {
    // Read before Stop, whose own calls may overwrite errno.
    const std::string reason = std::strerror(errno);
    Stop();
    throw HostStop(HostStop::Reason::kDisplayFailed, what + ": " + reason);
  };
  // Looked up anew, as the screen may have been unplugged since the device was found.
  const std::optional<Output> output = FindOutput(fd_);
  if (!output) {
    errno = ENODEV;
    fail("no screen to show the picture on");
  }
  connector_ = output->connector;
  crtc_ = output->crtc;
  mode_ = output->mode;
  saved_crtc_ = drm_mode_crtc{};
  saved_crtc_.crtc_id = crtc_;
  // A CRTC that cannot be read is treated like one that showed nothing: Stop then has nothing to
  // put back.
  if (Control(fd_, DRM_IOCTL_MODE_GETCRTC, &saved_crtc_) != 0) saved_crtc_.fb_id = 0;

  drm_mode_create_dumb dumb{};
  dumb.width = mode_.hdisplay;
  dumb.height = mode_.vdisplay;
  dumb.bpp = 32;
  if (Control(fd_, DRM_IOCTL_MODE_CREATE_DUMB, &dumb) != 0) fail("cannot make the framebuffer");
  handle_ = dumb.handle;
  width_ = static_cast<int>(dumb.width);
  height_ = static_cast<int>(dumb.height);
  pitch_ = dumb.pitch;
  // The driver chooses pitch and size and may pad the rows. At 1920 x 1080 the pitch must be at
  // least 7680 and the size at least 8294400 bytes, or writing through row() would leave the
  // mapping. The product is taken in 64 bits so that it cannot wrap.
  if (pitch_ < dumb.width * 4 || dumb.size < static_cast<std::uint64_t>(pitch_) * dumb.height) {
    errno = EINVAL;
    fail("the framebuffer is smaller than its screen");
  }
  drm_mode_fb_cmd framebuffer{};
  framebuffer.width = dumb.width;
  framebuffer.height = dumb.height;
  framebuffer.pitch = pitch_;
  framebuffer.bpp = 32;
  // Of the 32 bits of a pixel 24 are colour; the top byte is unused.
  framebuffer.depth = 24;
  framebuffer.handle = handle_;
  if (Control(fd_, DRM_IOCTL_MODE_ADDFB, &framebuffer) != 0) fail("cannot add the framebuffer");
  framebuffer_ = framebuffer.fb_id;
  // This call maps nothing itself; it returns the offset at which mmap on the device finds the
  // buffer.
  drm_mode_map_dumb map{};
  map.handle = handle_;
  if (Control(fd_, DRM_IOCTL_MODE_MAP_DUMB, &map) != 0) fail("cannot map the framebuffer");
  map_size_ = static_cast<std::size_t>(pitch_) * dumb.height;
  void* mapped = mmap(nullptr, map_size_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_,
                      static_cast<off_t>(map.offset));
  if (mapped == MAP_FAILED) fail("cannot map the framebuffer");
  // Set only after the check, since MAP_FAILED is not null and Stop would try to unmap it.
  map_ = mapped;
  // Goes row by row because the pitch may exceed the width, and before Show so that the first
  // picture is black.
  for (int y = 0; y < height_; ++y) std::fill_n(row(y), width_, 0U);
  // Show frees nothing when it throws, because Acquire uses it too and keeps the buffer; here the
  // buffer has to go.
  try {
    Show();
  } catch (...) {
    Stop();
    throw;
  }
}

void DrmScreen::Show() {
  drm_mode_crtc crtc{};
  crtc.crtc_id = crtc_;
  crtc.fb_id = framebuffer_;
  crtc.set_connectors_ptr =
      static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&connector_));
  crtc.count_connectors = 1;
  crtc.mode = mode_;
  crtc.mode_valid = 1;
  if (Control(fd_, DRM_IOCTL_MODE_SETCRTC, &crtc) != 0) {
    throw HostStop(HostStop::Reason::kDisplayFailed,
                   std::string("cannot show the picture: ") + std::strerror(errno));
  }
}

// The old picture goes back first, because removing a framebuffer that is still on the screen
// would turn the output off. Then the mapping, the framebuffer and its memory go, in the reverse
// order of their making. A second call finds only zeros and does nothing.
void DrmScreen::Stop() noexcept {
  if (saved_crtc_.fb_id != 0 && framebuffer_ != 0) {
    // What the console showed, where it still exists; else the kernel's own
    // framebuffer comes back when the device is closed.
    std::uint32_t connector = connector_;
    // The kernel does not report connectors when it reads a CRTC, so the output used here is
    // filled in.
    drm_mode_crtc crtc = saved_crtc_;
    crtc.set_connectors_ptr =
        static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&connector));
    crtc.count_connectors = 1;
    Control(fd_, DRM_IOCTL_MODE_SETCRTC, &crtc);
  }
  saved_crtc_.fb_id = 0;
  if (map_ != nullptr) munmap(map_, map_size_);
  map_ = nullptr;
  if (framebuffer_ != 0) Control(fd_, DRM_IOCTL_MODE_RMFB, &framebuffer_);
  framebuffer_ = 0;
  if (handle_ != 0) {
    drm_mode_destroy_dumb destroy{.handle = handle_};
    Control(fd_, DRM_IOCTL_MODE_DESTROY_DUMB, &destroy);
  }
  handle_ = 0;
}

void DrmScreen::Release() noexcept { Control(fd_, DRM_IOCTL_DROP_MASTER, nullptr); }

void DrmScreen::Acquire() {
  if (Control(fd_, DRM_IOCTL_SET_MASTER, nullptr) != 0) {
    throw HostStop(HostStop::Reason::kDisplayFailed,
                   std::string("cannot take the screen back: ") + std::strerror(errno));
  }
  // Before Start and after Stop there is no buffer, and only the mastership is taken.
  if (framebuffer_ != 0) Show();
}

// The clip's right and lower edges are exclusive: x 10 and width 20 give 10 to 30. Nothing is
// clipped here, so the caller must keep the rectangle within the screen.
void DrmScreen::Flush(int x, int y, int width, int height) {
  if (framebuffer_ == 0 || width <= 0 || height <= 0) return;
  drm_clip_rect clip{.x1 = static_cast<unsigned short>(x),
                     .y1 = static_cast<unsigned short>(y),
                     .x2 = static_cast<unsigned short>(x + width),
                     .y2 = static_cast<unsigned short>(y + height)};
  drm_mode_fb_dirty_cmd dirty{};
  dirty.fb_id = framebuffer_;
  dirty.num_clips = 1;
  dirty.clips_ptr = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&clip));
  // Most devices scan the buffer out as it is and need no word (ENOSYS).
  if (Control(fd_, DRM_IOCTL_MODE_DIRTYFB, &dirty) != 0 && errno == ENODEV) {
    throw HostStop(HostStop::Reason::kDisplayFailed, "the DRM device is gone");
  }
}

}  // namespace velmox::platform
