#pragma once

// Descriptors 0, 1 and 2 that the program was started without. Until they are
// filled, the next descriptor the program opens (the X connection, the
// terminal, a pipe) would take one of their numbers, and reading keys or
// writing text would then go to that instead.

namespace velmox::platform {

// Fills each of descriptors 0, 1 and 2 that is closed with the read end of an
// empty pipe whose write end is closed: read from, it is at its end at once;
// written to, it fails. So a closed standard input reads as the end of input,
// and a write to a closed standard output (or error) fails as a write to
// nothing must. Call it first thing, before anything opens a descriptor.
// Returns false when a descriptor could not be filled.
bool FillClosedStandardDescriptors() noexcept;

}  // namespace velmox::platform
