#pragma once

// The whole demo run on the fake host up to a chosen moment, and the screen
// then: the title, or the stream after so many characters.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "console/text_screen.h"
#include "demo/velmox_module.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/vga.h"
#include "support/png.h"
#include "support/program_fixture.h"

namespace velmox::testing {

// The framebuffer, the DAC and the text cursor at one moment.
struct DemoPicture {
  std::vector<std::uint8_t> pixels;
  std::vector<platform::DacEntry> dac;
  console::TextCursor cursor;
};

class DemoRunTest : public ProgramTest {
 protected:
  // Presses a key at the title wait's first poll, then counts the characters
  // of the main loop (each one moves the cursor on between two polls) and
  // presses a key once `characters` have been printed. `seen` is given the
  // title screen and then the screen after each character.
  void RunThrough(int characters, const std::function<void(const DemoPicture&)>& seen) {
    bool title_seen = false;
    int printed = 0;
    int services = 0;
    console::TextCursor last;
    display.on_service = [&](const platform::Vga& vga, platform::Keyboard& keyboard) {
      if (++services == kMostServices) keyboard.Push(kKeyA);
      if (!vga.is_graphics()) return;
      if (!title_seen) {
        title_seen = true;
        seen(PictureOf(vga));
        keyboard.Push(kKeyA);
        if (characters == 0) keyboard.Push(kKeyA);
        last = console::TextCursor{1, 1};  // where the clear puts it
        return;
      }
      if (console::Screen().cursor == last) return;
      ++printed;
      last = console::Screen().cursor;
      seen(PictureOf(vga));
      if (printed == characters) keyboard.Push(kKeyA);
    };
    EXPECT_EQ(Run(demo::RunVelmoxModule), 0);
    EXPECT_LT(services, kMostServices) << "the run was ended by force";
    EXPECT_EQ(printed, characters);
  }

  // RunThrough to `last` characters, with the screens from `first` through
  // `last` (0 the title) given to `seen` with their count of characters, as
  // a display shows them (through the DAC, 8 bits a component). Returns how
  // many screens the run showed in all: last + 1 when it got there.
  int RunThroughRgb(int first, int last,
                    const std::function<void(int characters, const RgbPicture&)>& seen) {
    int moment = 0;
    RunThrough(last, [&](const DemoPicture& picture) {
      if (moment >= first) seen(moment, RgbOfScreen(picture.pixels, picture.dac));
      ++moment;
    });
    return moment;
  }

  // The screen of the title (`characters` 0), or after so many characters.
  DemoPicture RunUntil(int characters) {
    DemoPicture picture;
    RunThrough(characters, [&](const DemoPicture& seen) { picture = seen; });
    return picture;
  }

 private:
  static constexpr platform::KeyEntry kKeyA{'a', 0x1E};
  // Far more services than any of these runs needs: a run that gets there is
  // ended with a key instead of running on.
  static constexpr int kMostServices = 1'000'000;

  static DemoPicture PictureOf(const platform::Vga& vga) {
    return {{vga.pixels().begin(), vga.pixels().end()},
            {vga.dac().begin(), vga.dac().end()},
            console::Screen().cursor};
  }
};

}  // namespace velmox::testing
