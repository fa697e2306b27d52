# Tests of the window display and its keys. The display tests start their own
# Xvfb (see window_display_test.cpp), so they need no desktop and run as root
# in CI; the key mapping needs no display at all.
find_package(X11 REQUIRED)
add_executable(velmox_window_tests
  ${CMAKE_CURRENT_LIST_DIR}/keep_modules_loaded.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_capture.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_display_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_scaler_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_x11_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/xvfb_server.cpp
)
target_link_libraries(velmox_window_tests PRIVATE velmox_platform velmox_warnings PkgConfig::SDL2
                                                  X11::X11 GTest::gtest GTest::gtest_main)
# What the libraries behind SDL keep for the life of the process (see the file).
set(VELMOX_WINDOW_TEST_ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/window_lsan.supp:print_suppressions=0")
gtest_discover_tests(velmox_window_tests DISCOVERY_TIMEOUT 60
  PROPERTIES TIMEOUT 120 ENVIRONMENT "${VELMOX_WINDOW_TEST_ENVIRONMENT}")

# The whole program in a window on its own Xvfb; skips itself when a tool is
# missing. Screenshots land in window_e2e/ in the build folder. Leak checking
# is off for it: the OpenGL driver that SDL unloads at the end leaves memory
# that LeakSanitizer can no longer name (the unit tests above keep it loaded).
add_test(NAME window_xvfb_end_to_end
         COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/window_xvfb_test.sh $<TARGET_FILE:velmox>
                 ${CMAKE_CURRENT_LIST_DIR}/../golden ${CMAKE_BINARY_DIR}/window_e2e)
set_tests_properties(window_xvfb_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77
                     ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0:handle_sigfpe=0")
