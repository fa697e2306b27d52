#include "platform/display_service.h"

#include <algorithm>
#include <array>
#include <span>

namespace velmox::platform {

namespace {

using std::chrono::nanoseconds;

// A wait that the display's own input keeps ending goes on at most so many
// times in one service.
constexpr int kMostWaitRounds = 64;

}  // namespace

bool ServeDisplay(Host& host, DisplayDevice* display, const Vga& vga, Keyboard& keyboard,
                  const ServiceRequest& request, NothingToRead& found) {
  const int extra_fd = request.extra_fd;
  Host::Clock::time_point now = host.Now();
  if (display != nullptr) display->Present(vga, now);
  const Host::Clock::time_point until = now + std::max(request.wait, nanoseconds::zero());
  const std::size_t keys_before = keyboard.size();
  bool extra_ready = false;
  for (int round = 0; round < kMostWaitRounds; ++round) {
    WaitPlan plan = display != nullptr ? display->Waits(now) : WaitPlan{};
    if (plan.pending) {
      display->Pump(vga, 0, keyboard, now);
      plan = display->Waits(now);
    }
    Host::Clock::time_point end = until;
    if (plan.deadline) end = std::min(end, *plan.deadline);
    if (request.deadline) end = std::min(end, *request.deadline);
    nanoseconds left = std::max<nanoseconds>(end - now, nanoseconds::zero());
    if (plan.pending || (display != nullptr && request.keys_end_wait && !keyboard.empty())) {
      left = nanoseconds::zero();
    }
    std::array<Watch, WaitPlan::kMostWatches + 1> watches{};
    std::copy_n(plan.watches.begin(), plan.count, watches.begin());
    watches[plan.count] = Watch{.fd = extra_fd};
    const std::span<const Watch> watched(watches.data(), plan.count + 1);
    // A look that does not wait, right after the same inputs were found with
    // nothing to read, is left out (see platform/fresh_look.h); a display
    // whose input no descriptor tells of is looked at every time.
    const bool told = display != nullptr && !plan.untold && !plan.pending;
    if (told) {
      if (plan.looked_at && extra_fd < 0) found = NothingToRead{now, -1};
      if (round == 0 && LookIsFresh(found, left, extra_fd, now)) break;
    }
    const bool watches_any = std::any_of(watched.begin(), watched.end(),
                                         [](const Watch& watch) { return watch.fd >= 0; });
    Readiness ready = 0;
    bool cut_short = false;
    if (watches_any || left > nanoseconds::zero()) {
      ready = host.Wait(watched, left);
      const Host::Clock::time_point ended = host.Now();
      if (told) found = AfterWait(ready, left, extra_fd, now + left, ended);
      cut_short = ready == 0 && ended < now + left;
      now = ended;
    }
    const Readiness display_ready = ready & ((1U << plan.count) - 1U);
    extra_ready = extra_fd >= 0 && (ready & (1U << plan.count)) != 0;
    if (display == nullptr) break;
    const bool due = plan.deadline && now >= *plan.deadline;
    if (display_ready != 0 || cut_short || due || plan.untold) {
      display->Pump(vga, display_ready, keyboard, now);
    }
    // What the display alone read does not end the wait.
    const bool key_came = request.keys_end_wait && keyboard.size() != keys_before;
    if (display_ready == 0 || extra_ready || key_came || now >= until) break;
  }
  return extra_ready;
}

}  // namespace velmox::platform
