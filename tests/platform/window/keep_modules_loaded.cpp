// SDL unloads the OpenGL driver when its window closes. Memory that the driver
// keeps for the life of the process is then reported as leaked by
// LeakSanitizer, from a module it can no longer name, so that no suppression
// can match it. The window tests therefore keep every module loaded: this
// dlclose, exported by the test program, stands in for the C library's.
// NOLINTNEXTLINE(readability-identifier-naming): the C library names it.
extern "C" int dlclose(void* /*handle*/) { return 0; }
