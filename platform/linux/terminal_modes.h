#pragma once

// The bytes that put a terminal's modes back to what a shell expects, for
// modes that text written to the terminal may have set (a value of the
// environment is written as it is, escape sequences and all): no mouse or
// focus reporting, normal cursor keys and numeric keypad, no bracketed paste,
// the ASCII character set, auto-wrap on, insert and origin modes off, and
// last the normal screen rather than the alternate one. Nothing on the screen
// is changed but by leaving the alternate screen; leaving it last lets the
// main screen have its own cursor back (turning origin mode off homes the
// cursor of the screen in use).

#include <string_view>

namespace velmox::platform {

inline constexpr std::string_view kTerminalModesReset =
    "\x1b[?9l\x1b[?1000l\x1b[?1002l\x1b[?1003l\x1b[?1005l\x1b[?1006l"  // no mouse reports
    "\x1b[?1015l\x1b[?1004l"                                           // nor focus reports
    "\x1b[?1l\x1b>"                                                    // cursor keys, keypad
    "\x1b[?2004l"                                                      // no bracketed paste
    "\x1b(B\x0f"                                                       // ASCII in G0, G0 used
    "\x1b[?7h\x1b[4l\x1b[?6l"                                          // wrap, replace, origin
    "\x1b[?1049l";                                                     // normal screen

}  // namespace velmox::platform
