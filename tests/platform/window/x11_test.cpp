/*
 * Exercises XWindowWatch against a real X server with two connections: SDL's, which owns the
 * watched window, and a second client that can destroy it from outside. X reports errors
 * asynchronously through one process-wide handler, so the tests install a counting handler before
 * the watch, force round trips with XSync, and then look at which errors reached the counter.
 */
#include "platform/window/x11.h"

#include <gtest/gtest.h>
// After gtest: the X headers define macros with common names.
#include <SDL.h>
#include <SDL_syswm.h>

#include <chrono>
#include <optional>
#include <thread>

#include "platform/window/xvfb_server.h"

namespace velmox::platform {
namespace {

using test_support::DisplayEnvironment;
using test_support::XvfbServer;

int ignored_errors = 0;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// Counts and carries on, where Xlib's default handler would end the process. The count is a global
// because an X error handler is a plain function without a context argument.
int CountError(Display* /*display*/, XErrorEvent* /*error*/) {
  ++ignored_errors;
  return 0;
}

// An SDL window on a private X server, and a second client of that server.
class XWindowWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.error();
    // DISPLAY must be set before SDL starts its video, which connects to the server it names.
    environment_.emplace(server_.display());
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("watched", 0, 0, 320, 240, 0);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    SDL_SysWMinfo info;
    // SDL reads this version to learn which layout of the struct the caller was built with, so it
    // is filled in before the query.
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(window_, &info), SDL_TRUE);
    display_ = info.info.x11.display;
    id_ = info.info.x11.window;
    other_ = XOpenDisplay(server_.display().c_str());
    ASSERT_NE(other_, nullptr);
  }

  void TearDown() override {
    // The fixture also comes here when SetUp stopped early, hence the null check. Both connections
    // close while server_ still runs, as members are destroyed only after TearDown.
    if (other_ != nullptr) XCloseDisplay(other_);
    SDL_Quit();
    environment_.reset();
  }

  // Pumps SDL, which keeps asking X about the window, for a short while.
  void Pump() {
    for (int i = 0; i < 20; ++i) {
      SDL_PumpEvents();
      SDL_SetWindowTitle(window_, "still there?");
      // Waits until the server has answered every request sent so far, so errors from this round
      // have arrived.
      XSync(display_, False);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }

  XvfbServer server_;
  std::optional<DisplayEnvironment> environment_;
  SDL_Window* window_ = nullptr;
  Display* display_ = nullptr;
  Window id_ = 0;
  Display* other_ = nullptr;
};

TEST_F(XWindowWatchTest, GivesTheConnectionsDescriptor) {
  const XWindowWatch watch(window_);
  EXPECT_EQ(watch.descriptor(), ConnectionNumber(display_));
  EXPECT_FALSE(watch.window_gone());
}

TEST_F(XWindowWatchTest, AWindowDestroyedByAnotherClientIsGoneNotFatal) {
  const XErrorHandler before = XSetErrorHandler(CountError);
  ignored_errors = 0;
  {
    const XWindowWatch watch(window_);
    XDestroyWindow(other_, id_);
    // Makes sure the server has carried out the destruction before SDL asks about the window
    // again.
    XSync(other_, False);
    Pump();
    EXPECT_TRUE(watch.window_gone());
    SDL_DestroyWindow(window_);  // more errors about the window, all its own
    window_ = nullptr;
  }
  EXPECT_EQ(ignored_errors, 0) << "errors about the watched window are not passed on";
  // XSetErrorHandler returns the handler it replaces, so this call both checks and restores.
  EXPECT_EQ(XSetErrorHandler(before), CountError) << "the previous handler is back";
}

TEST_F(XWindowWatchTest, OtherErrorsGoToThePreviousHandler) {
  const XErrorHandler before = XSetErrorHandler(CountError);
  ignored_errors = 0;
  {
    const XWindowWatch watch(window_);
    XMapWindow(display_, 0x7FFFFFF);  // no such window
    // XMapWindow only queues a request; the error has to arrive while the watch is still in place.
    XSync(display_, False);
    EXPECT_FALSE(watch.window_gone());
  }
  EXPECT_EQ(ignored_errors, 1);
  XSetErrorHandler(before);
}

}  // namespace
}  // namespace velmox::platform
