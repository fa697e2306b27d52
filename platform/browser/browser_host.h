#pragma once

// The page's side of the browser display and of MS-DOS in the browser
// (library_velmox.js). Only the browser's own sources include this.

#include <cstdint>

// The names are the page's own (library_velmox.js), in its style.
// NOLINTBEGIN(readability-identifier-naming)
extern "C" {

void velmox_browser_start();
int velmox_browser_can_show();
void velmox_browser_open();
void velmox_browser_put(const std::uint8_t* rgba, int x, int y, int width, int height);
void velmox_browser_progress(double character_writes);
void velmox_browser_close();
// Downloads the canvas as the 1600 x 1200 PNG that Print Screen keeps.
void velmox_browser_save_picture();
void velmox_browser_ended(int status);
int velmox_browser_next_key(char* code, int code_size, char* key, int key_size);
// Sleeps (the program's stack unwound and rewound by Asyncify) until a key
// event or `milliseconds` have passed; for ever when negative.
void velmox_browser_wait(int milliseconds);
double velmox_browser_local_time();
void velmox_browser_write(const std::uint8_t* bytes, int length);
void velmox_browser_diagnostic(const char* text);
}
// NOLINTEND(readability-identifier-naming)
