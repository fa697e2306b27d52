#pragma once

// The screen of a DRM device through the kernel's mode setting: one
// connected output in its preferred mode, showing a dumb buffer (plain
// memory, 32 bits a pixel, 0x00RRGGBB) that the program writes itself. The
// buffer is mapped into the process; nothing of the GPU is used beyond the
// scan-out. While another program (a desktop on another console) or the
// console's own framebuffer has the device, this program is not its master
// and shows nothing; Acquire makes it the master again and puts its buffer
// back on the screen.

#include <drm.h>
#include <drm_mode.h>

#include <cstdint>
#include <string>

namespace velmox::platform {

// What a look at the DRM devices found: the device that can show a picture,
// or why none can and what would let it ("permission denied", "add yourself
// to the video group").
struct DrmFinding {
  int fd = -1;       // open, this program its master; -1 when none can
  std::string path;  // the device named in `failure`; empty when there is none
  std::string failure;
  std::string remedy;
};

// Looks at /dev/dri/card0, card1, ... in turn and keeps the first that has a
// connected output with a mode, can make dumb buffers, and whose master this
// program can be now.
DrmFinding FindDrmDevice();

class DrmScreen {
 public:
  // Takes over `fd` (from FindDrmDevice); closes it when destroyed.
  explicit DrmScreen(int fd) : fd_(fd) {}
  DrmScreen(const DrmScreen&) = delete;
  DrmScreen& operator=(const DrmScreen&) = delete;
  ~DrmScreen();

  // Makes the buffer at the output's preferred size, black, and shows it.
  // Throws HostStop(kDisplayFailed) with the reason when it cannot.
  void Start();
  // Puts back what the output showed before Start and frees the buffer.
  void Stop() noexcept;

  // Gives the device up to the next master (the console's own framebuffer
  // among them) and takes it back, showing the buffer again; Acquire throws
  // HostStop(kDisplayFailed) when the device is gone or another program
  // keeps it.
  void Release() noexcept;
  void Acquire();

  // Tells the device that the rectangle changed (for devices that copy the
  // buffer to the screen on request); throws HostStop(kDisplayFailed) when
  // the device is gone.
  void Flush(int x, int y, int width, int height);

  int fd() const { return fd_; }
  int width() const { return width_; }
  int height() const { return height_; }
  std::uint32_t* row(int y) const {
    return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(map_) +
                                            static_cast<std::size_t>(y) * pitch_);
  }

 private:
  void Show();

  int fd_;
  std::uint32_t connector_ = 0;
  std::uint32_t crtc_ = 0;
  drm_mode_modeinfo mode_{};
  drm_mode_crtc saved_crtc_{};  // as found; fb_id 0 when nothing was shown
  std::uint32_t handle_ = 0;
  std::uint32_t framebuffer_ = 0;
  void* map_ = nullptr;
  std::size_t map_size_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::uint32_t pitch_ = 0;
};

}  // namespace velmox::platform
