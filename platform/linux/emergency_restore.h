#pragma once

// What must be put back if the process is ended by a signal: the terminal
// settings as found, and the bytes that give a taken-over terminal screen back.
// The handlers do only async-signal-safe work: write(2), tcsetattr(3), then the
// signal's default action.

#include <termios.h>

#include <cstddef>

namespace velmox::platform {

// The settings to put back on `fd`: those of the terminal on standard input.
void RememberTermios(int fd, const termios& settings);
void ForgetTermios();

// The same for the terminal that a display has quietened.
void RememberDisplayTermios(int fd, const termios& settings);
void ForgetDisplayTermios();

// Bytes that give the screen of the terminal on `fd` back (at most 255).
void RememberScreenReset(int fd, const char* bytes, std::size_t length);
void ForgetScreenReset();

// Runs every restore now; async-signal-safe.
void EmergencyRestore() noexcept;

// SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGBUS, SIGABRT: restore, then
// end by the same signal. SIGPIPE is ignored, so a failed write is an error
// that the writer sees.
void InstallEmergencyRestore();

}  // namespace velmox::platform
