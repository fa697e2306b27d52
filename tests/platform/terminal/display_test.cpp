#include "platform/terminal/display.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/display_service.h"
#include "platform/host_stop.h"
#include "platform/linux/descriptor_wait.h"
#include "platform/linux/emergency_restore.h"
#include "platform/linux/linux_host.h"
#include "platform/machine.h"
#include "platform/terminal/input.h"
#include "platform/terminal/pseudo_terminal.h"
#include "platform/terminal/screen.h"
#include "support/fake_host.h"

namespace velmox::platform {
namespace {

using std::chrono::hours;
using std::chrono::nanoseconds;
using testing::Mismatches;
using testing::PseudoTerminal;
using testing::StrayControls;
using testing::TerminalScreen;
using testing::TextPicture;

// What the terminal showed before the run, written on it by the fixture.
constexpr std::string_view kLeftOver = "left over";
constexpr int kLeftOverRow = 4;
constexpr int kLeftOverColumn = 4;

// What the terminal must look like once it is given back: the left-over
// text, and nothing else, with the cursor just after it and shown.
void ExpectGivenBack(const TerminalScreen& screen) {
  for (int row = 0; row < screen.rows(); ++row) {
    for (int column = 0; column < screen.columns(); ++column) {
      const auto cell = screen.At(column, row);
      const int in_text = column - kLeftOverColumn;
      const bool left_over =
          row == kLeftOverRow && in_text >= 0 && in_text < static_cast<int>(kLeftOver.size());
      const char32_t expected = left_over ? static_cast<char32_t>(kLeftOver[in_text]) : U' ';
      ASSERT_TRUE(cell.character == expected && cell.default_background)
          << "not as before at column " << column << " row " << row;
    }
  }
  EXPECT_EQ(screen.cursor_row(), kLeftOverRow);
  EXPECT_EQ(screen.cursor_column(), kLeftOverColumn + static_cast<int>(kLeftOver.size()));
  EXPECT_TRUE(screen.cursor_visible());
}

TEST(TerminalDisplaySize, ShowsGraphicsOnAtLeast40By24) {
  struct Case {
    int columns;
    int rows;
    bool can;
  };
  for (const Case c : {Case{80, 30, true}, Case{40, 24, true}, Case{40, 25, true},
                       Case{39, 30, false}, Case{80, 23, false}}) {
    PseudoTerminal pty(c.columns, c.rows);
    TerminalDisplay display(pty.terminal(), ColourMode::kTrueColour);
    EXPECT_EQ(display.CanShowGraphics(), c.can) << c.columns << "x" << c.rows;
  }
}

TEST(TerminalDisplaySize, NoControllingTerminalNoGraphics) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    setsid();  // a new session has no controlling terminal
    TerminalDisplay display;
    _exit(display.CanShowGraphics() ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

class TerminalDisplayTest : public ::testing::Test {
 protected:
  TerminalDisplayTest() : pty(80, 30), screen(80, 30), display(pty.terminal(), kColours) {
    screen.Feed("\x1b[5;5H");
    screen.Feed(kLeftOver);
  }

  // One service of the display as the machine gives it: whether `extra_fd`
  // was found readable.
  bool Service(nanoseconds wait, int extra_fd = -1) {
    return ServeDisplay(host, &display, picture.vga(), keyboard,
                        ServiceRequest{.wait = wait, .extra_fd = extra_fd, .deadline = {}},
                        nothing_found);
  }

  // Lets the display draw and feeds what it wrote to the screen.
  std::string Serve(nanoseconds wait = nanoseconds::zero(), int extra_fd = -1) {
    Service(wait, extra_fd);
    std::string bytes = pty.Output();
    screen.Feed(bytes);
    return bytes;
  }

  void Resize(int columns, int rows) {
    pty.SetSize(columns, rows);
    screen.Resize(columns, rows);
    kill(getpid(), SIGWINCH);
  }

  static constexpr ColourMode kColours = ColourMode::kTrueColour;
  LinuxHost host;
  NothingToRead nothing_found;
  PseudoTerminal pty;
  TerminalScreen screen;
  TerminalDisplay display;
  TextPicture picture;
  Keyboard keyboard;
};

TEST_F(TerminalDisplayTest, TakesTheTerminalOverDrawsAndGivesItBack) {
  ASSERT_TRUE(display.CanShowGraphics());
  display.Open();
  const std::string opening = pty.Output();
  screen.Feed(opening);
  EXPECT_FALSE(screen.cursor_visible());
  picture.DrawTitle();
  const std::string frame = Serve();
  EXPECT_EQ(Mismatches(screen, picture, kColours), "");
  EXPECT_EQ(StrayControls(opening + frame), "");
  EXPECT_EQ(Serve(), "") << "an unchanged picture is not sent again";
  display.Close();
  screen.Feed(pty.Output());
  ExpectGivenBack(screen);
  display.Close();
  EXPECT_EQ(pty.Output(), "") << "closing twice gives back once";
}

// A terminal that echoes (not the raw terminal on standard input) is kept
// from echoing over the picture and from sending signals for Ctrl+C and its
// kin, and given back exactly as found; what was typed on it meanwhile was
// meant for the picture and is not left for the shell to run.
TEST_F(TerminalDisplayTest, AnEchoingTerminalIsQuietWhileDrawnOn) {
  termios cooked{};
  ASSERT_EQ(tcgetattr(pty.terminal(), &cooked), 0);
  cooked.c_lflag |= ECHO | ICANON | ISIG;
  ASSERT_EQ(tcsetattr(pty.terminal(), TCSANOW, &cooked), 0);
  const auto flags = [this] {
    termios now{};
    tcgetattr(pty.terminal(), &now);
    return now.c_lflag;
  };
  for (const bool by_signal : {false, true}) {
    display.Open();
    EXPECT_EQ(flags() & (ECHO | ICANON), 0U);
    EXPECT_EQ(flags() & ISIG, 0U) << "Ctrl+C typed on the picture is a key, not a signal";
    pty.Type("rm -rf x\r");
    const auto waiting = [this] {
      int bytes = -1;
      ioctl(pty.terminal(), FIONREAD, &bytes);
      return bytes;
    };
    // The typed bytes reach the terminal's queue a moment later.
    for (int i = 0; i < 1000 && waiting() == 0; ++i) usleep(1000);
    ASSERT_GT(waiting(), 0);
    if (by_signal) {
      EmergencyRestore();
    } else {
      display.Close();
    }
    EXPECT_EQ(flags(), cooked.c_lflag) << (by_signal ? "after a signal" : "after the end");
    EXPECT_EQ(waiting(), 0) << (by_signal ? "after a signal" : "after the end");
    display.Close();
  }
  pty.Output();
}

TEST_F(TerminalDisplayTest, ASignalGivesTheScreenBack) {
  display.Open();
  picture.DrawTitle();
  Serve();
  EmergencyRestore();  // what the fatal signal handlers run
  screen.Feed(pty.Output());
  ExpectGivenBack(screen);
  display.Close();
}

TEST_F(TerminalDisplayTest, AResizeRedrawsCentredAnewClipsAndGrowsBack) {
  display.Open();
  picture.DrawTitle();
  Serve();
  for (const TerminalSize size :
       {TerminalSize{100, 40}, TerminalSize{39, 20}, TerminalSize{80, 30}}) {
    SCOPED_TRACE(std::to_string(size.columns) + "x" + std::to_string(size.rows));
    Resize(size.columns, size.rows);
    Serve();
    EXPECT_EQ(Mismatches(screen, picture, kColours), "");
  }
  display.Close();
}

TEST_F(TerminalDisplayTest, WaitEndsWhenTheOtherInputIsReadable) {
  display.Open();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  ASSERT_EQ(write(fds[1], "k", 1), 1);
  // Were the wait not cut short, the test would run into its time limit.
  Serve(hours(1), fds[0]);
  char byte = 0;
  EXPECT_EQ(read(fds[0], &byte, 1), 1) << "the display leaves the other input alone";
  close(fds[0]);
  close(fds[1]);
  display.Close();
}

// A key that comes just after a wait that found nothing is not lost when
// the look that follows at once leaves it for later: the next wait ends on
// it at once, and a look a moment later finds it.
TEST_F(TerminalDisplayTest, AKeyJustAfterAnEmptyWaitIsFoundByTheNextWaitOrALaterLook) {
  display.Open();
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const auto empty_wait = [&] {
    EXPECT_FALSE(Service(std::chrono::milliseconds(2), fds[0]));
    ASSERT_EQ(write(fds[1], "k", 1), 1);
  };
  empty_wait();
  Service(nanoseconds::zero(), fds[0]);
  // Were the key lost, the test would run into its time limit.
  EXPECT_TRUE(Service(hours(1), fds[0]));
  char byte = 0;
  ASSERT_EQ(read(fds[0], &byte, 1), 1);

  empty_wait();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_TRUE(Service(nanoseconds::zero(), fds[0]));
  close(fds[0]);
  close(fds[1]);
  display.Close();
}

TEST_F(TerminalDisplayTest, WaitEndsAndRedrawsOnResize) {
  display.Open();
  picture.DrawTitle();
  Serve();
  pty.SetSize(100, 40);
  screen.Resize(100, 40);
  std::atomic<bool> served{false};
  std::thread resizer([&] {
    while (!served) {
      kill(getpid(), SIGWINCH);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  Service(hours(1), -1);
  served = true;
  resizer.join();
  screen.Feed(pty.Output());
  EXPECT_EQ(Mismatches(screen, picture, kColours), "");
  display.Close();
}

// A signal handler reaches nothing but a global.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
volatile std::sig_atomic_t own_handler_ran = 0;
void OwnHandler(int) { own_handler_ran = 1; }

TEST_F(TerminalDisplayTest, CloseRestoresTheResizeHandlerFound) {
  struct sigaction own {};
  own.sa_handler = OwnHandler;
  sigemptyset(&own.sa_mask);
  struct sigaction found {};
  ASSERT_EQ(sigaction(SIGWINCH, &own, &found), 0);
  display.Open();
  display.Close();
  own_handler_ran = 0;
  raise(SIGWINCH);
  EXPECT_EQ(own_handler_ran, 1);
  sigaction(SIGWINCH, &found, nullptr);
}

TEST_F(TerminalDisplayTest, ATerminalThatWentAwayEndsTheRun) {
  display.Open();
  pty.Output();
  pty.HangUp();
  picture.DrawTitle();
  try {
    Service(nanoseconds::zero(), -1);
    ADD_FAILURE() << "no HostStop";
  } catch (const HostStop& stop) {
    EXPECT_EQ(stop.reason(), HostStop::Reason::kTerminalLost);
  }
  display.Close();  // gives back what it can, without throwing
}

// A terminal that answers as kitty does, with keys typed around the answers.
class TerminalDisplayPictureTest : public TerminalDisplayTest {
 protected:
  TerminalDisplayPictureTest() : input(pty.terminal()) {
    display.SetGraphicsQuery(true);
    display.SetInput(&input);
  }

  // Opens the display while the terminal answers its questions; what it
  // wrote after them.
  std::string OpenAnswering(std::string_view answers) {
    std::thread terminal([&] {
      std::string asked;
      for (int i = 0; i < 500 && asked.find("\x1b[c") == std::string::npos; ++i) {
        asked += pty.Output();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
      pty.Type(answers);
    });
    display.Open();
    terminal.join();
    return pty.Output();
  }

  TerminalInput input;
};

TEST_F(TerminalDisplayPictureTest, ShowsTheImageKeepsTheKeysAndDeletesItAtTheEnd) {
  OpenAnswering("a\x1b_Gi=31;OK\x1b\\\x1b[6;10;8tb\x1b[?62;4c");
  ASSERT_NE(display.picture(), nullptr);
  EXPECT_EQ(display.picture()->protocol(), GraphicsProtocol::kKitty);
  pty.Type("c");
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  input.Pump(keyboard, host.Now());
  std::string typed;
  while (const auto key = keyboard.Take()) typed += static_cast<char>(key->character);
  EXPECT_EQ(typed, "abc");

  picture.DrawTitle();
  Service(nanoseconds::zero(), -1);
  const std::string frame = pty.Output();
  EXPECT_NE(frame.find("\x1b_Ga=T,i=1"), std::string::npos) << "the image is sent";

  // Too small for the picture: character cells, the image deleted.
  Resize(80, 24);
  Service(nanoseconds::zero(), -1);
  const std::string cells = pty.Output();
  EXPECT_EQ(cells.rfind("\x1b_G"), cells.find("\x1b_Ga=d")) << "only the image's deletion";
  EXPECT_NE(cells.find("\x1b_Ga=d"), std::string::npos);

  Resize(80, 30);
  Service(nanoseconds::zero(), -1);
  EXPECT_NE(pty.Output().find("\x1b_Ga=T,i=1"), std::string::npos) << "the picture is back";
  display.Close();
  const std::string given_back = pty.Output();
  EXPECT_EQ(given_back.find("\x1b_Ga=d"), 0U);
  // The picture's screen is cleared (a terminal with no alternate screen
  // keeps no picture), then the main screen comes back, and is not cleared.
  const std::size_t back = given_back.find("\x1b[?1049l");
  ASSERT_NE(back, std::string::npos) << "the main screen comes back";
  EXPECT_LT(given_back.find("\x1b[2J"), back);
  EXPECT_EQ(given_back.find("\x1b[2J", back), std::string::npos) << "the main screen is cleared";
}

// The machine with the display and the keyboard on one terminal, as the
// program sets them up.
struct TerminalMachine {
  TerminalMachine(TerminalDisplay& display, TerminalInput& input) {
    machine.AddDisplay(display);
    machine.SetTerminalInput(&input);
  }
  velmox::testing::FakeDos dos;
  LinuxHost host;
  Machine machine{dos, host};
};

// Keys typed while the terminal is asked about pixels act at once, in order,
// through the machine's own service loop: no further byte is needed to
// bring them in.
TEST_F(TerminalDisplayPictureTest, KeysTypedDuringTheQueryActAtOnce) {
  TerminalMachine pc(display, input);
  Machine& machine = pc.machine;
  ASSERT_TRUE(machine.QueryFunctionality().mode13_supported);
  std::thread terminal([&] {
    std::string asked;
    for (int i = 0; i < 500 && asked.find("\x1b[c") == std::string::npos; ++i) {
      asked += pty.Output();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    pty.Type("ab\x1b[?62;1;6c");
  });
  machine.SetVideoMode(kGraphicsMode320x200);
  terminal.join();
  ASSERT_TRUE(machine.CheckKey().has_value()) << "the keys wait for another byte";
  std::string typed;
  while (const auto key = machine.keyboard().Take()) typed += static_cast<char>(key->character);
  EXPECT_EQ(typed, "ab");
  machine.SetVideoMode(0x03);
}

// A terminal that answers late, its device attributes cut in two by a pause
// longer than the Esc timeout (as a slow link delivers it): no key comes of
// it, through the machine's own service loop, and a key typed after it is.
TEST_F(TerminalDisplayPictureTest, ALateAnswerInTwoPiecesIsNoKey) {
  TerminalMachine pc(display, input);
  Machine& machine = pc.machine;
  ASSERT_TRUE(machine.QueryFunctionality().mode13_supported);
  const auto start = std::chrono::steady_clock::now();
  machine.SetVideoMode(kGraphicsMode320x200);
  EXPECT_EQ(display.picture(), nullptr) << "no answer in time: character cells";
  const auto serve_until = [&](std::chrono::milliseconds at) {
    while (std::chrono::steady_clock::now() < start + at) {
      ASSERT_FALSE(machine.CheckKey().has_value()) << "an answer became a key";
    }
  };
  // The terminal types on its own clock: a key check may wait past a piece.
  std::thread terminal([&] {
    std::this_thread::sleep_until(start + std::chrono::milliseconds(200));
    pty.Type("\x1b[?62;");
    std::this_thread::sleep_until(start + std::chrono::milliseconds(250));
    pty.Type("4;22c");
  });
  serve_until(std::chrono::milliseconds(400));
  terminal.join();
  pty.Type("k");
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!machine.CheckKey().has_value() && std::chrono::steady_clock::now() < give_up) {
  }
  const auto key = machine.keyboard().Take();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(key->character, 'k');
  EXPECT_FALSE(machine.keyboard().Take().has_value());
  machine.SetVideoMode(0x03);
}

// A new font: the same cells, each larger in pixels. The terminal says so
// only in its pixel size; the picture is drawn anew at the new size.
TEST_F(TerminalDisplayPictureTest, AFontChangeRedrawsThePictureAtTheNewCellSize) {
  // Cells of 8 x 10 from the answer: 80 x 29 of them above the bottom row
  // hold 640 x 290, so a picture 275 high (11 per character row), 367 wide.
  OpenAnswering("\x1b_Gi=31;OK\x1b\\\x1b[6;10;8t\x1b[?62c");
  ASSERT_NE(display.picture(), nullptr);
  picture.DrawTitle();
  Service(nanoseconds::zero(), -1);
  EXPECT_EQ(display.picture()->placement().height, 275);
  EXPECT_EQ(display.picture()->placement().width, 367);
  pty.Output();
  // Cells of 16 x 20: 1280 x 580 above the bottom row, 575 high, 767 wide.
  pty.SetSize(80, 30, 80 * 16, 30 * 20);
  kill(getpid(), SIGWINCH);
  Service(std::chrono::milliseconds(200), -1);
  EXPECT_EQ(display.picture()->placement().height, 575);
  EXPECT_EQ(display.picture()->placement().width, 767);
  EXPECT_NE(pty.Output().find("\x1b_Ga=T,i=1"), std::string::npos) << "the picture is sent anew";
  display.Close();
}

TEST_F(TerminalDisplayPictureTest, ASignalDeletesTheImage) {
  OpenAnswering("\x1b_Gi=31;OK\x1b\\\x1b[6;20;10t\x1b[?62c");
  picture.DrawTitle();
  Service(nanoseconds::zero(), -1);
  pty.Output();
  EmergencyRestore();
  EXPECT_EQ(pty.Output().find("\x1b_Ga=d"), 0U);
  display.Close();
}

// The key reports a terminal offers are asked for once the alternate screen
// is on, and put back before it is left, at the end and from a signal's
// restore alike; a terminal that offers none is asked for nothing.
TEST_F(TerminalDisplayPictureTest, KeyReportsAreAskedForAndPutBackOnTheAlternateScreen) {
  struct Case {
    const char* name;
    std::string answers;
    std::string take;
    std::string give_back;
  };
  const std::vector<Case> cases = {
      {"kitty", "\x1b[?0u\x1b[?1036;0$y\x1b[?62c", "\x1b[>31u", "\x1b[<u"},
      {"xterm", "\x1b[>4;0m\x1b[?1036;2$y\x1b[?64;1c", "\x1b[>4;2m\x1b[?1036h",
       "\x1b[>4;0m\x1b[?1036l"},
      {"neither", "\x1b[?62c", "", ""},
  };
  constexpr std::string_view kAlternate = "\x1b[?1049h";
  constexpr std::string_view kMain = "\x1b[?1049l";
  for (const Case& c : cases) {
    for (const bool by_signal : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (by_signal ? ", by a signal" : ""));
      const std::string opening = OpenAnswering(c.answers);
      const auto alternate = opening.find(kAlternate);
      ASSERT_NE(alternate, std::string::npos);
      if (!c.take.empty()) {
        EXPECT_GT(opening.find(c.take), alternate) << "asked for on the alternate screen";
      }
      for (const char* mode : {"\x1b[>31u", "\x1b[>4;2m", "\x1b[?1036h"}) {
        if (c.take.find(mode) == std::string::npos) {
          EXPECT_EQ(opening.find(mode), std::string::npos) << mode;
        }
      }
      if (by_signal) EmergencyRestore();
      display.Close();
      const std::string closing = pty.Output();
      const auto main_screen = closing.find(kMain);
      ASSERT_NE(main_screen, std::string::npos);
      if (!c.give_back.empty()) {
        EXPECT_LT(closing.find(c.give_back), main_screen) << "put back on the alternate screen";
      }
      for (const char* mode : {"\x1b[<u", "\x1b[>4", "\x1b[?1036"}) {
        if (c.give_back.find(mode) == std::string::npos) {
          EXPECT_EQ(closing.find(mode), std::string::npos) << mode;
        }
      }
    }
  }
}

// A note stands in the title of a terminal that answered as kitty or xterm
// do, the title pushed first (CSI 22 ; 0 t) and popped (CSI 23 ; 0 t) on
// the way out, by Close or by a signal's restore; any other terminal is sent
// nothing, and its title is left alone.
TEST_F(TerminalDisplayPictureTest, ANoteStandsInTheTitleOfATerminalWithATitleStack) {
  struct Case {
    const char* name;
    std::string answers;
    bool note;
  };
  const std::vector<Case> cases = {
      {"kitty's keyboard", "\x1b[?0u\x1b[?62c", true},
      {"kitty's graphics", "\x1b_Gi=31;OK\x1b\\\x1b[6;10;8t\x1b[?62c", true},
      {"xterm's modifyOtherKeys", "\x1b[>4;0m\x1b[?64;1c", true},
      {"neither", "\x1b[?1036;2$y\x1b[?62c", false},
  };
  constexpr std::string_view kPush = "\x1b[22;0t";
  constexpr std::string_view kPop = "\x1b[23;0t";
  constexpr std::string_view kMain = "\x1b[?1049l";
  for (const Case& c : cases) {
    for (const bool by_signal : {false, true}) {
      SCOPED_TRACE(::testing::Message() << c.name << (by_signal ? ", by a signal" : ""));
      const std::string opening = OpenAnswering(c.answers);
      EXPECT_EQ(opening.find(kPush), std::string::npos);
      picture.DrawTitle();
      Serve();
      display.ShowNote("Saved \x1b]2;x\x07/a.png", host.Now());
      display.ShowNote("Saved /b.png", host.Now());
      const std::string shown = Serve();
      if (c.note) {
        EXPECT_EQ(shown, std::string(kPush) + "\x1b]2;Saved ]2;x/a.png\x1b\\" +
                             "\x1b]2;Saved /b.png\x1b\\")
            << "pushed once, and nothing of the picture sent again";
      } else {
        EXPECT_EQ(shown, "");
      }
      if (by_signal) EmergencyRestore();
      if (!by_signal) display.Close();
      const std::string closing = pty.Output();
      const auto pop = closing.find(kPop);
      EXPECT_EQ(pop != std::string::npos, c.note);
      if (c.note) {
        EXPECT_LT(pop, closing.find(kMain));
        EXPECT_EQ(closing.find(kPop, pop + 1), std::string::npos) << "popped once";
      }
      display.Close();
      pty.Output();
    }
  }
}

// A host whose clock moves only by its waits: each looks at the descriptors
// at once and, when none is ready, passes its whole time on the clock, as a
// wait that ran its course. Nothing sleeps.
class SimulatedClockHost final : public Host {
 public:
  Clock::time_point now{hours(1)};
  std::vector<nanoseconds> waits;
  Clock::time_point Now() override { return now; }
  Readiness Wait(std::span<const Watch> watches, nanoseconds wait) override {
    waits.push_back(wait);
    const Readiness ready = WaitForReady(watches, nanoseconds::zero());
    if (ready == 0 && wait > nanoseconds::zero()) now += wait;
    return ready;
  }
  void Sleep(nanoseconds wait) override {
    if (wait > nanoseconds::zero()) now += wait;
  }
};

// The terminal display and its keyboard served by the machine, on the
// simulated clock.
class TerminalOnSimulatedClockTest : public TerminalDisplayPictureTest {
 protected:
  // Opens the display on a terminal that answers `answers`, then in the
  // machine, and serves it once.
  void Start(std::string_view answers) {
    OpenAnswering(answers);
    machine.AddDisplay(display);
    machine.SetTerminalInput(&input);
    ASSERT_TRUE(machine.QueryFunctionality().mode13_supported);
    machine.SetVideoMode(kGraphicsMode320x200);
    machine.Service(nanoseconds::zero());
    pty.Output();
    clock.waits.clear();
  }
  ~TerminalOnSimulatedClockTest() override { display.Close(); }

  static constexpr std::string_view kTitlePop = "\x1b[23;0t";
  SimulatedClockHost clock;
  velmox::testing::FakeDos dos;
  Machine machine{dos, clock};
};

// The note gives way at its time: the machine's wait ends then, and the
// title is popped once, not again on the way out.
TEST_F(TerminalOnSimulatedClockTest, TheTitleComesBackAtTheNotesTime) {
  Start("\x1b[?0u\x1b[?62c");
  const auto shown_at = clock.Now();
  display.ShowNote("Saved /a.png", shown_at);
  EXPECT_EQ(pty.Output().find(kTitlePop), std::string::npos);
  machine.Service(hours(1));
  EXPECT_EQ(clock.Now() - shown_at, TerminalDisplay::kNoteTime) << "one wait, to the note's end";
  EXPECT_EQ(clock.waits, std::vector<nanoseconds>{TerminalDisplay::kNoteTime});
  EXPECT_EQ(pty.Output(), kTitlePop);
  machine.Service(hours(1));
  EXPECT_EQ(clock.Now() - shown_at, TerminalDisplay::kNoteTime + hours(1)) << "no wake-up more";
  display.Close();
  EXPECT_EQ(pty.Output().find(kTitlePop), std::string::npos);
}

// A lone Esc may begin a key's sequence: it is held back, and the machine's
// wait ends when it is due, with the Esc key.
TEST_F(TerminalOnSimulatedClockTest, ALoneEscIsLetGoAtItsTime) {
  Start("\x1b[?62c");
  pty.Type("\x1b");
  pollfd typed{.fd = pty.terminal(), .events = POLLIN, .revents = 0};
  ASSERT_EQ(poll(&typed, 1, 10'000), 1) << "the byte reaches the terminal";
  const auto typed_at = clock.Now();
  machine.Service(hours(1));
  EXPECT_EQ(clock.Now(), typed_at) << "the byte ends the wait at once";
  EXPECT_TRUE(machine.keyboard().empty()) << "held back";
  ASSERT_TRUE(input.deadline().has_value());
  EXPECT_EQ(*input.deadline() - typed_at, TerminalKeyDecoder::kEscapeTimeout);
  machine.Service(hours(1));
  EXPECT_EQ(clock.Now() - typed_at, TerminalKeyDecoder::kEscapeTimeout);
  EXPECT_EQ(machine.keyboard().Take(), (KeyEntry{0x1B, 0x01}));
  EXPECT_FALSE(input.deadline().has_value());
}

TEST_F(TerminalDisplayPictureTest, ATerminalWithoutPixelsGetsCharacterCells) {
  OpenAnswering("\x1b[?62;1;6c");
  EXPECT_EQ(display.picture(), nullptr);
  picture.DrawTitle();
  Serve();
  EXPECT_EQ(Mismatches(screen, picture, kColours), "");
  display.Close();
}

}  // namespace
}  // namespace velmox::platform
