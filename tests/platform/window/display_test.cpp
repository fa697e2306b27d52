#include "platform/window/display.h"

#include <gtest/gtest.h>
// After gtest: the X headers define macros with common names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/display_service.h"
#include "platform/host_stop.h"
#include "platform/linux/linux_host.h"
#include "platform/machine.h"
#include "platform/window/capture.h"
#include "platform/window/xvfb_server.h"

namespace velmox::platform {
namespace {

using std::chrono::milliseconds;
using std::chrono::nanoseconds;
using test_support::Capture;
using test_support::Differences;
using test_support::DisplayEnvironment;
using test_support::DrawTitle;
using test_support::ReadWindow;
using test_support::XvfbServer;
using test_support::XWindow;
using test_support::XWindowOf;

// Long enough that a wait which does not end early makes the test time out.
constexpr auto kLongWait = std::chrono::minutes(10);
// Sharp scaling may blend a window pixel only when its centre is within half a
// pixel of a seam between framebuffer pixels.
constexpr double kSharpMargin = 0.5;
// The bound on waiting for the X server to catch up with the window.
constexpr auto kSettleBound = std::chrono::seconds(10);

TEST(InitialWindowSize, IsAWholeMultipleOfFourByThreeThatFitsTheDesktop) {
  struct Case {
    int width, height;
    WindowSize expected;
  };
  // Sizes step by 320x240 and stay below the desktop rather than filling it: 1600x1200 would just
  // fit 1920x1200, but 1280x960 is expected. The 300x200 desktop shows the lower limit, one whole
  // step even where that does not fit.
  const Case cases[] = {
      {1920, 1200, {1280, 960}}, {1920, 1080, {1280, 960}}, {2560, 1440, {1600, 1200}},
      {1366, 768, {640, 480}},   {1280, 1024, {960, 720}},  {300, 200, {320, 240}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InitialWindowSize(c.width, c.height), c.expected) << c.width << "x" << c.height;
  }
}

// SDL's own conversion serves as the reference. Both buffers begin with the same 0xAA filling and
// are compared whole, so a converter that writes beyond the seven pixels of a row into the rest of
// its 36 bytes fails as well. For RGB565 a row fills just 14 of them.
TEST(ConvertScaledPixels, GivesWhatSdlsConversionGives) {
  constexpr int kWidth = 7;
  constexpr int kHeight = 3;
  constexpr int kPitch = 8 * 4;  // a row longer than the rectangle, as in the scaler
  std::vector<std::uint32_t> pixels(std::size_t{8} * kHeight);
  std::uint32_t seed = 12345;
  for (auto& pixel : pixels) {
    seed = seed * 1103515245U + 12345U;
    // The scaler's pixels are opaque, so the alpha byte is fixed and the seed varies the three
    // colour bytes. The fixed start value makes each run use the same pixels.
    pixel = 0xFF000000U | (seed >> 8);
  }
  for (const std::uint32_t format : {SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGB888,
                                     SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ABGR8888}) {
    SCOPED_TRACE(SDL_GetPixelFormatName(format));
    constexpr int kTargetPitch = 9 * 4;
    std::vector<std::uint8_t> expected(std::size_t{kTargetPitch} * kHeight, 0xAA);
    std::vector<std::uint8_t> converted = expected;
    ASSERT_EQ(SDL_ConvertPixels(kWidth, kHeight, SDL_PIXELFORMAT_ARGB8888, pixels.data(), kPitch,
                                format, expected.data(), kTargetPitch),
              0);
    ConvertScaledPixels(pixels.data(), kPitch, kWidth, kHeight, format, converted.data(),
                        kTargetPitch);
    EXPECT_EQ(converted, expected);
  }
}

// How `run` was stopped, if it was.
std::optional<HostStop::Reason> StopOf(const std::function<void()>& run) {
  // Other exceptions pass through to the test framework, so they are not mistaken for a run that
  // ended without a stop.
  try {
    run();
  } catch (const HostStop& stop) {
    return stop.reason();
  }
  return std::nullopt;
}

TEST(WindowDisplayWithoutDesktop, NeverTouchesSdlWithoutDisplayVariables) {
  const DisplayEnvironment no_desktop("");
  WindowDisplay window;
  EXPECT_FALSE(window.CanShowGraphics());
  // SDL_WasInit(0) gives the mask of all subsystems now initialised; zero means that neither the
  // question nor the failed Open below started one.
  EXPECT_EQ(SDL_WasInit(0), 0U);
  EXPECT_EQ(StopOf([&] { window.Open(); }), HostStop::Reason::kDisplayFailed);
  EXPECT_EQ(SDL_WasInit(0), 0U);
}

TEST(WindowDisplayWithoutDesktop, ADisplayWithNoServerIsNotReplacedByAnOffscreenOne) {
  const DisplayEnvironment absent(":64999");
  // SDL would take this variable as the choice of driver and could then succeed without a server.
  // The refusal has to hold even so.
  setenv("SDL_VIDEODRIVER", "offscreen", 1);
  WindowDisplay window;
  EXPECT_FALSE(window.CanShowGraphics());
  // The variable belongs to the whole process, so it is removed before the remaining checks and
  // does not reach later tests.
  unsetenv("SDL_VIDEODRIVER");
  EXPECT_EQ(window.driver(), "");
  EXPECT_EQ(SDL_WasInit(0), 0U) << "nothing of SDL is left running";
}

// The DOS side of the machine, doing nothing.
class QuietDos final : public Dos {
 public:
  // Neutral answers are enough here: a Machine needs a Dos to be built, but the test that uses
  // this one looks at mode switches alone.
  bool IsConsole(int) override { return false; }
  StdinRead ReadStdin() override { return {}; }
  int StdinDescriptor() const override { return -1; }
  void WriteStdout(std::span<const std::uint8_t>) override {}
  void DirectConsoleOutput(std::uint8_t) override {}
  ClockReading GetTime() override { return {}; }
  bool CtrlCChecking() override { return false; }
  void SwitchCtrlCCheckingOff() override {}
  void RestoreCtrlCChecking() override {}
  void WriteDiagnostic(std::string_view) override {}
  std::optional<std::string> Environment(std::string_view) override { return std::nullopt; }
};

class WindowDisplayTest : public ::testing::Test {
 protected:
  // A failed assertion here skips the test body, but TearDown still runs; closing an unopened
  // window and resetting an empty `environment_` must therefore both be possible.
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.error();
    environment_.emplace(server_.display());
  }

  void TearDown() override {
    // The window goes first, while the display variables and the server it is connected to are
    // still in place.
    window.Close();
    environment_.reset();
  }

  // The mode is set before Open so that the first frame already has a 320x200 framebuffer to show.
  // The last Serve handles the events that opening has caused so far.
  void OpenWindow() {
    ASSERT_TRUE(window.CanShowGraphics());
    vga.SetMode(kGraphicsMode320x200);
    window.Open();
    ASSERT_TRUE(window.is_open());
    Serve();
  }

  // One service of the window as the machine gives it, Alt+Enter's request
  // passed on as the machine does.
  void Serve(nanoseconds wait = nanoseconds::zero(), int extra_fd = -1) {
    ServeDisplay(host_, &window, vga, keyboard,
                 ServiceRequest{.wait = wait, .extra_fd = extra_fd, .deadline = {}}, found_);
    if (keyboard.TakeFullScreenToggleRequest()) window.ToggleFullScreen();
  }

  // Serves the window until `done` holds, within a bound; says whether it did.
  template <typename Done>
  bool ServeUntil(Done done) {
    // `done` is asked before the first Serve, so a condition that already holds costs no turn. It
    // may serve the window itself, as the settling loops below do. Each further turn waits at most
    // about 5 ms before asking again.
    const auto deadline = std::chrono::steady_clock::now() + kSettleBound;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      Serve(milliseconds(5));
    }
    return true;
  }

  // Serves the window until it shows the framebuffer, within a bound, and
  // reports what differs if it never does.
  void ExpectShows(double margin) {
    // The result of ServeUntil can be ignored because `differences` keeps the outcome of the last
    // comparison: empty on success, and otherwise the text that the failure message shows.
    std::string differences;
    ServeUntil([&] {
      differences = Differences(ReadWindow(window.window()), vga, margin);
      return differences.empty();
    });
    EXPECT_EQ(differences, "");
  }

  // Resizing is a request that the X server carries out later, so the size is read back from the
  // server and not asked of SDL. A window that cannot be read gives 0x0 and simply leads to
  // another turn. At the corner, a window no larger than the screen lies on it completely.
  void MoveAndResize(int width, int height) {
    SDL_SetWindowPosition(window.window(), 0, 0);
    SDL_SetWindowSize(window.window(), width, height);
    EXPECT_TRUE(ServeUntil([&] {
      const Capture capture = ReadWindow(window.window());
      return capture.width == width && capture.height == height;
    })) << width
        << "x" << height;
  }

  // SDL copies the event into its queue. The result is 1 when it was queued, 0 when a filter
  // dropped it and negative on an error, hence the exact comparison.
  void Push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

  // Writes `count` characters one after another from where the last one
  // went, each line scrolling rows 0 to 24 up once it is the last, and
  // serves the window after every `serve_every`-th character.
  void WriteCharacters(int count, int serve_every) {
    // The position and the running number live in the fixture, so a second call goes on where the
    // first stopped. The line break is made when the next character needs it: after 40 characters
    // `column_` stays at 40, and the scroll comes with the 41st.
    for (int i = 0; i < count; ++i, ++written_) {
      if (column_ == 40) {
        column_ = 0;
        if (line_ == 24) {
          vga.ScrollUp(1, static_cast<std::uint8_t>(written_ % 16), 0, 0, 24, 39);
        } else {
          ++line_;
        }
      }
      // The cursor is placed anew for each character because it decides where WriteCharAttr
      // writes. Codes run from 33 to 126 and attributes from 1 to 255; as 94 and 255 have no
      // common factor, a pair returns only after 23970 characters, so a line left in the wrong
      // place does not pass for the right one.
      vga.SetCursor(0, {static_cast<std::uint8_t>(line_), static_cast<std::uint8_t>(column_)});
      vga.WriteCharAttr(static_cast<std::uint8_t>(33 + written_ % 94),
                        static_cast<std::uint8_t>(written_ % 255 + 1), 0, 1);
      ++column_;
      if (written_ % serve_every == 0) Serve();
    }
  }

  XvfbServer server_;
  std::optional<DisplayEnvironment> environment_;
  LinuxHost host_;
  NothingToRead found_;
  Vga vga;
  Keyboard keyboard;
  WindowDisplay window;
  int line_ = 0;  // where WriteCharacters goes on
  int column_ = 0;
  int written_ = 0;
};

// Follows the display through its states: asking starts SDL's video but opens no window, a
// graphics mode opens it, a text mode closes it and shuts SDL down, and a further graphics mode
// has to start everything again.
TEST_F(WindowDisplayTest, OpensAtTheModeSwitchAndClosesAtTheNext) {
  QuietDos dos;
  LinuxHost host;
  Machine machine(dos, host);
  machine.AddDisplay(window);
  EXPECT_TRUE(machine.QueryFunctionality().answered);
  EXPECT_EQ(window.driver(), "x11");
  EXPECT_FALSE(window.is_open()) << "asking does not take the screen";
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), Uint32{SDL_INIT_VIDEO})
      << "the desktop is kept for the mode switch";

  machine.SetVideoMode(kGraphicsMode320x200);
  ASSERT_TRUE(window.is_open());
  EXPECT_STREQ(SDL_GetWindowTitle(window.window()), "velmox");
  EXPECT_NE(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_RESIZABLE, 0U);
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window.window(), &width, &height);
  // Together with the next check this pins the size to a multiple of 320x240: the ratio is 4:3
  // exactly and the width is a multiple of 320.
  EXPECT_EQ(width * 3, height * 4) << width << "x" << height;
  EXPECT_EQ(width % 320, 0) << width;
  EXPECT_LE(width, 1920);
  EXPECT_LE(height, 1200);

  machine.SetVideoMode(kTextMode80x25);
  EXPECT_FALSE(window.is_open());
  EXPECT_EQ(SDL_WasInit(0), 0U);
  window.Close();  // closing twice is harmless
  machine.SetVideoMode(kGraphicsMode320x200);
  EXPECT_TRUE(window.is_open()) << "the window opens again at the next switch";
}

TEST_F(WindowDisplayTest, AnAnswerWithoutAModeSwitchLeavesNothingRunning) {
  {
    // The inner scope ends the object without Open or Close having been called, so its destructor
    // alone has to shut down the video that the question started.
    WindowDisplay asked_only;
    EXPECT_TRUE(asked_only.CanShowGraphics());
  }
  EXPECT_EQ(SDL_WasInit(0), 0U);
}

TEST_F(WindowDisplayTest, ShowsATitleScreenExactly) {
  OpenWindow();
  DrawTitle(vga);
  ExpectShows(kSharpMargin);
}

TEST_F(WindowDisplayTest, ShowsScrolledTextExactly) {
  OpenWindow();
  DrawTitle(vga);
  Serve();
  // The first 1000 characters fill the 25 lines of 40, and the other 400 scroll ten times. Serving
  // at every 97th lets two or three line breaks gather between frames, so one frame has to show
  // several scrolls and the characters written among them.
  WriteCharacters(1400, 97);
  ExpectShows(kSharpMargin);
}

// A scroll has the X server copy the rows that the window shows. While all
// of the window is visible the copies are not waited for; while another
// window covers part of it, what could not be copied is sent again; and a
// cover that comes in between has the window drawn anew. Whichever, the
// window shows the picture wherever it is visible.
TEST_F(WindowDisplayTest, ScrollsShowThePictureWhereverTheWindowIsVisible) {
  OpenWindow();
  MoveAndResize(1280, 960);
  DrawTitle(vga);
  ASSERT_TRUE(ServeUntil([&] { return window.wholly_visible(); }))
      << "the server tells when the window maps";
  line_ = 24;  // every line from here on scrolls
  WriteCharacters(200, 1);
  EXPECT_EQ(Differences(ReadWindow(window.window()), vga, kSharpMargin), "");

  // Another client's window over part of the picture, mapped before the
  // next scroll and made known to the window only by that scroll's flush.
  const XWindow x = XWindowOf(window.window());
  ASSERT_NE(x.display, nullptr);
  int left = 0;
  int top = 0;
  Window child = 0;
  XTranslateCoordinates(x.display, x.id, DefaultRootWindow(x.display), 0, 0, &left, &top, &child);
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const PixelRect covered{300, 200, 400, 300};
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(other, DefaultScreen(other));
  const Window cover =
      XCreateWindow(other, DefaultRootWindow(other), left + covered.x, top + covered.y,
                    covered.width, covered.height, 0, CopyFromParent, InputOutput, nullptr,
                    CWOverrideRedirect | CWBackPixel, &attributes);
  XMapRaised(other, cover);
  XSync(other, False);
  WriteCharacters(200, 1);
  EXPECT_EQ(Differences(ReadWindow(window.window()), vga, kSharpMargin, covered), "");
  EXPECT_FALSE(window.wholly_visible());
  // Covered throughout: the copies are checked.
  WriteCharacters(200, 1);
  EXPECT_EQ(Differences(ReadWindow(window.window()), vga, kSharpMargin, covered), "");

  XDestroyWindow(other, cover);
  XCloseDisplay(other);
  EXPECT_TRUE(ServeUntil([&] { return window.wholly_visible(); }));
  ExpectShows(kSharpMargin);
}

TEST_F(WindowDisplayTest, StaysSharpAndLetterboxedAtEverySize) {
  OpenWindow();
  DrawTitle(vga);
  struct Size {
    int width, height;
    double margin;
  };
  // At 1000x700 the height limits the picture to about 933x700, which leaves some 33 columns black
  // on each side. At 1100x1150 the width limits it to 1100x825, with about 162 black rows above
  // and below. At 640x480 a framebuffer pixel is 2 window pixels wide but 2.4 high, so rows blend
  // at their seams.
  const Size sizes[] = {
      {1600, 1200, 0.0},           // whole 5 x 6 blocks: every window pixel exact
      {1000, 700, kSharpMargin},   // black bars left and right
      {1100, 1150, kSharpMargin},  // black bars above and below
      {640, 480, kSharpMargin},    // two window pixels per framebuffer pixel across
  };
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    MoveAndResize(size.width, size.height);
    ExpectShows(size.margin);
  }
}

TEST_F(WindowDisplayTest, CharactersDrawnOneByOneLandInTheLetterboxedPicture) {
  OpenWindow();
  DrawTitle(vga);
  struct Size {
    int width, height;
  };
  // Bars left and right, then above and below: the picture is off the corner.
  const Size sizes[] = {{1000, 700}, {1100, 1150}};
  // Counts on across both sizes. The cells go (0, 0), (7, 11), (14, 22), (21, 33), (3, 4) and
  // repeat only after 200 steps, so each of the 60 characters lands in a cell of its own.
  int written = 0;
  for (const Size& size : sizes) {
    SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
    MoveAndResize(size.width, size.height);
    ExpectShows(kSharpMargin);
    for (int i = 0; i < 30; ++i, ++written) {
      vga.SetCursor(0, {static_cast<std::uint8_t>(written * 7 % 25),
                        static_cast<std::uint8_t>(written * 11 % 40)});
      vga.WriteCharAttr(static_cast<std::uint8_t>(0xB0 + written % 16),
                        static_cast<std::uint8_t>(written * 13 % 255 + 1), 0, 1);
      // One turn per character keeps the changes apart, so that each is drawn by itself and not
      // gathered into a larger area.
      Serve();
    }
    ExpectShows(kSharpMargin);
  }
}

TEST_F(WindowDisplayTest, ChangesDrawnAloneGiveExactlyThePixelsOfAWholeFrame) {
  OpenWindow();
  DrawTitle(vga);
  const auto character = [&](int row, int column, int code) {
    vga.SetCursor(0, {static_cast<std::uint8_t>(row), static_cast<std::uint8_t>(column)});
    vga.WriteCharAttr(static_cast<std::uint8_t>(code), static_cast<std::uint8_t>(code * 3 + 1), 0,
                      1);
  };
  struct Case {
    const char* what;
    int width, height;  // of the window
    std::function<void()> change;
  };
  const Case cases[] = {
      {"one character", 1000, 700, [&] { character(7, 13, 0xB1); }},
      // The colour of the character above.
      {"a DAC change", 1000, 700,
       [&] {
         vga.LoadDac((0xB1 * 3 + 1) % 256, {{{63, 0, 31}}});
       }},
      {"a scroll and a character", 1000, 700,
       [&] {
         vga.ScrollUp(1, 0, 1, 0, 24, 39);
         character(24, 0, 'A');
       }},
      {"a scroll at whole blocks", 1600, 1200,
       [&] {
         vga.ScrollUp(1, 5, 1, 0, 24, 39);
         character(24, 1, 'B');
       }},
      {"a character after a resize", 960, 720, [&] { character(3, 39, 'C'); }},
      {"a scroll after a resize", 1280, 960, [&] { vga.ScrollUp(2, 0, 0, 0, 24, 39); }},
      // Rows 1 to 24 of the left half only: nothing moves across the width.
      {"a scroll of part of the width", 640, 480,
       [&] {
         vga.ScrollUp(1, 0, 1, 0, 24, 19);
         character(24, 2, 'D');
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MoveAndResize(c.width, c.height);
    // Settle: the exposures of a resized window each ask for a whole frame.
    std::uint64_t frames = 0;
    ServeUntil([&] {
      frames = window.frames_drawn();
      Serve(milliseconds(50));
      return window.frames_drawn() == frames;
    });
    c.change();
    Serve();
    EXPECT_EQ(window.frames_drawn(), frames + 1);
    const Capture alone = ReadWindow(window.window());

    SDL_Event exposed{};
    exposed.window.type = SDL_WINDOWEVENT;
    exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
    exposed.window.windowID = SDL_GetWindowID(window.window());
    Push(exposed);
    Serve();
    EXPECT_EQ(window.frames_drawn(), frames + 2);
    const Capture whole = ReadWindow(window.window());
    ASSERT_EQ(alone.width, c.width);
    ASSERT_EQ(alone.height, c.height);
    EXPECT_TRUE(alone.pixels == whole.pixels);
    EXPECT_EQ(Differences(whole, vga, kSharpMargin), "");
  }
}

TEST_F(WindowDisplayTest, DrawsOnlyWhenThePictureChangesOrTheWindowAsks) {
  OpenWindow();
  std::uint64_t frames = 0;
  // Settle: the first exposures of a new window each ask for a frame.
  ServeUntil([&] {
    frames = window.frames_drawn();
    Serve(milliseconds(50));
    return window.frames_drawn() == frames;
  });
  // Several turns, each with a short wait, show that neither time passing nor being served is a
  // reason to draw.
  for (int i = 0; i < 3; ++i) Serve(milliseconds(2));
  EXPECT_EQ(window.frames_drawn(), frames) << "nothing changed";

  vga.LoadDac(5, std::vector<DacEntry>{{1, 2, 3}});
  Serve();
  // The second turn finds the change already drawn and must not add a frame.
  Serve();
  EXPECT_EQ(window.frames_drawn(), frames + 1) << "one frame per change";

  SDL_Event exposed{};
  exposed.window.type = SDL_WINDOWEVENT;
  exposed.window.event = SDL_WINDOWEVENT_EXPOSED;
  exposed.window.windowID = SDL_GetWindowID(window.window());
  Push(exposed);
  Serve();
  EXPECT_EQ(window.frames_drawn(), frames + 2) << "an exposed window is drawn again";
}

// `repeat` stays 0 from the initialisation; a test that needs a held key sets it afterwards.
SDL_Event KeyEvent(Uint32 type, SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event event{};
  event.key.type = type;
  event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
  event.key.keysym = SDL_Keysym{scancode, sym, mod, 0};
  return event;
}

// Empties the keyboard, so a comparison with the result also catches entries too many and a wrong
// order.
std::vector<KeyEntry> TakeAll(Keyboard& keyboard) {
  std::vector<KeyEntry> entries;
  while (const auto entry = keyboard.Take()) entries.push_back(*entry);
  return entries;
}

TEST_F(WindowDisplayTest, KeyEventsBecomeEntriesOnce) {
  OpenWindow();
  SDL_Event text{};
  text.text.type = SDL_TEXTINPUT;
  std::snprintf(text.text.text, sizeof text.text.text, "a");
  // The press of A gives nothing by itself; its text supplies the character and the press the scan
  // code, together one entry. F1 and Ctrl+C have no text and are complete at the press.
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_A, 'a'));
  Push(text);
  Push(KeyEvent(SDL_KEYUP, SDL_SCANCODE_A, 'a'));
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_F1, SDLK_F1));
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_C, 'c', KMOD_LCTRL));
  Serve();
  EXPECT_EQ(TakeAll(keyboard), (std::vector<KeyEntry>{{'a', 0x1E}, {0, 0x3B}, {0x03, 0x2E}}));
}

// Runs xdotool on the test's X server with a bound; says whether it worked.
bool Xdotool(const std::string& arguments) {
  // The command inherits the display variables and so reaches the fixture's server. The call
  // blocks, and the window is not served meanwhile. A missing xdotool or one stopped by the time
  // limit gives a non-zero status, and so false.
  const std::string command = "timeout 10 xdotool " + arguments + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

// Gives `keysym` a spare keycode of its own, so that xdotool types it without
// changing the keyboard map while the key is on its way.
bool BindSpareKeycode(Display* display, KeySym keysym) {
  int first = 0;
  int last = 0;
  XDisplayKeycodes(display, &first, &last);
  int per_code = 0;
  KeySym* map = XGetKeyboardMapping(display, first, last - first + 1, &per_code);
  if (map == nullptr) return false;
  // X keycodes start at 8 or higher, so 0 can mean that none was found. The map holds `per_code`
  // symbols for each code, beginning with `first`: with 8 and 7, code 10 starts at index 14. A
  // code is spare when all its symbols are 0.
  int spare = 0;
  for (int code = last; code >= first && spare == 0; --code) {
    const KeySym* syms = map + (static_cast<std::ptrdiff_t>(code - first) * per_code);
    if (std::all_of(syms, syms + per_code, [](KeySym sym) { return sym == 0; })) spare = code;
  }
  XFree(map);
  if (spare == 0) return false;
  XChangeKeyboardMapping(display, spare, 1, &keysym, 1);
  XSync(display, False);
  return true;
}

TEST_F(WindowDisplayTest, KeysTypedOnTheXServerArrive) {
  OpenWindow();
  const XWindow x = XWindowOf(window.window());
  ASSERT_NE(x.display, nullptr);
  ASSERT_TRUE(BindSpareKeycode(x.display, XStringToKeysym("eacute")));
  // Gives SDL a turn to hear of the changed keyboard map before a key that depends on it is typed.
  Serve(milliseconds(20));
  // Without a window argument, xdotool types into whichever window has the focus.
  ASSERT_TRUE(Xdotool("windowfocus " + std::to_string(x.id)));
  ASSERT_TRUE(Xdotool("key a shift+b F1 Up KP_Up ctrl+c Return eacute"));
  // The grey Up and the keypad's Up share scan code 0x48 and differ in the first byte, 0xE0
  // against 0. The e acute comes from a keycode that is no PC key, so it has its code page 437
  // character but scan code 0.
  const std::vector<KeyEntry> expected = {{'a', 0x1E}, {'B', 0x30},  {0, 0x3B},    {0xE0, 0x48},
                                          {0, 0x48},   {0x03, 0x2E}, {0x0D, 0x1C}, {0x82, 0x00}};
  EXPECT_TRUE(ServeUntil([&] { return keyboard.size() >= expected.size(); }));
  EXPECT_EQ(TakeAll(keyboard), expected);
}

TEST_F(WindowDisplayTest, QuittingEndsTheRunNormally) {
  OpenWindow();
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  Push(quit);
  EXPECT_EQ(StopOf([&] { Serve(); }), HostStop::Reason::kWindowClosed);
  // No second event is queued: the window has to remember that it was closed and stop every later
  // turn too.
  EXPECT_EQ(StopOf([&] { Serve(); }), HostStop::Reason::kWindowClosed)
      << "a closed window stays closed";
}

TEST_F(WindowDisplayTest, ClosingTheWindowFromTheDesktopEndsTheRunNormally) {
  OpenWindow();
  const XWindow x = XWindowOf(window.window());
  ASSERT_NE(x.display, nullptr);
  XEvent close{};
  // The message a window manager sends when the user closes a window: WM_PROTOCOLS as its type,
  // WM_DELETE_WINDOW as its first value. With no event mask, the server delivers it to the client
  // that created the window.
  close.xclient.type = ClientMessage;
  close.xclient.window = x.id;
  close.xclient.message_type = XInternAtom(x.display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(x.display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(x.display, x.id, False, NoEventMask, &close);
  XFlush(x.display);
  // The condition never holds, so the loop ends by the stop or at its bound. In the latter case
  // StopOf gives no reason and the comparison fails.
  EXPECT_EQ(StopOf([&] { ServeUntil([] { return false; }); }), HostStop::Reason::kWindowClosed);
}

TEST_F(WindowDisplayTest, DestroyingTheWindowFromOutsideEndsTheRunNormally) {
  OpenWindow();
  ASSERT_TRUE(Xdotool("windowclose " + std::to_string(XWindowOf(window.window()).id)));
  EXPECT_EQ(StopOf([&] { ServeUntil([] { return false; }); }), HostStop::Reason::kWindowClosed);
  // The X window is already gone here, and Close still has to release everything that SDL holds.
  window.Close();
  EXPECT_EQ(SDL_WasInit(0), 0U);
}

TEST_F(WindowDisplayTest, AltEnterTogglesFullScreenAndGivesNoKey) {
  OpenWindow();
  Push(KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
  Serve();
  EXPECT_TRUE(window.full_screen());
  EXPECT_NE(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0U);
  SDL_Event repeat = KeyEvent(SDL_KEYDOWN, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT);
  repeat.key.repeat = 1;
  Push(repeat);
  Serve();
  EXPECT_TRUE(window.full_screen()) << "a held Alt+Enter toggles once";
  // Ends the pushed key press before xdotool produces a real one, so that the second Alt+Enter
  // counts as new.
  Push(KeyEvent(SDL_KEYUP, SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT));
  ASSERT_TRUE(Xdotool("windowfocus " + std::to_string(XWindowOf(window.window()).id)));
  ASSERT_TRUE(Xdotool("key alt+Return"));
  EXPECT_TRUE(ServeUntil([&] { return !window.full_screen(); }));
  EXPECT_EQ(SDL_GetWindowFlags(window.window()) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0U);
  // One more turn lets a late key event come in before the keyboard is checked.
  Serve(milliseconds(20));
  EXPECT_TRUE(keyboard.empty());
}

TEST_F(WindowDisplayTest, AWaitEndsWhenTheOtherInputBecomesReadable) {
  OpenWindow();
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  std::thread writer([&] {
    std::this_thread::sleep_for(milliseconds(30));
    EXPECT_EQ(write(pipe_fds[1], "x", 1), 1);
  });
  Serve(kLongWait, pipe_fds[0]);
  writer.join();
  EXPECT_TRUE(keyboard.empty());
  close(pipe_fds[0]);
  close(pipe_fds[1]);
}

TEST_F(WindowDisplayTest, AWaitEndsWhenAKeyArrives) {
  OpenWindow();
  ASSERT_TRUE(Xdotool("windowfocus " + std::to_string(XWindowOf(window.window()).id)));
  bool typed = false;
  std::thread typist([&] {
    std::this_thread::sleep_for(milliseconds(30));
    typed = Xdotool("key F2");
  });
  Serve(kLongWait);
  typist.join();
  EXPECT_TRUE(typed);
  EXPECT_EQ(TakeAll(keyboard), (std::vector<KeyEntry>{{0, 0x3C}}));
}

}  // namespace
}  // namespace velmox::platform
