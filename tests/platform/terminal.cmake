# Tests of the terminal display and keyboard: unit tests (the renderer checked
# against libvterm in-process, ptys for the descriptor plumbing), the
# end-to-end run in tmux, and the decoder fuzzer when VELMOX_FUZZ is on.
find_package(Threads REQUIRED)
pkg_check_modules(VTERM REQUIRED IMPORTED_TARGET vterm)

add_executable(velmox_terminal_tests
  ${CMAKE_CURRENT_LIST_DIR}/cp437_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_cells_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_display_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_input_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_keys_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_renderer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pseudo_terminal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_screen.cpp
)
target_include_directories(velmox_terminal_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velmox_terminal_tests PRIVATE velmox_platform velmox_warnings
                      GTest::gtest GTest::gtest_main PkgConfig::VTERM Threads::Threads)
gtest_discover_tests(velmox_terminal_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The whole program in a tmux pane; skips itself when tmux is missing.
if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/../e2e/terminal_tmux_test.sh)
  add_test(NAME terminal_tmux_end_to_end
           COMMAND ${CMAKE_CURRENT_LIST_DIR}/../e2e/terminal_tmux_test.sh $<TARGET_FILE:velmox>)
  set_tests_properties(terminal_tmux_end_to_end PROPERTIES TIMEOUT 300 SKIP_RETURN_CODE 77)
endif()

if(VELMOX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "VELMOX_FUZZ needs clang (libFuzzer)")
  endif()
  # Built from the decoder's sources, all of them instrumented for coverage.
  add_executable(terminal_keys_fuzzer
    ${CMAKE_CURRENT_LIST_DIR}/terminal_keys_fuzzer.cpp
    ${PROJECT_SOURCE_DIR}/platform/terminal_keys.cpp
    ${PROJECT_SOURCE_DIR}/platform/pc_key_codes.cpp
    ${PROJECT_SOURCE_DIR}/platform/cp437.cpp
  )
  target_include_directories(terminal_keys_fuzzer PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(terminal_keys_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined
                         -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  target_link_options(terminal_keys_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_libraries(terminal_keys_fuzzer PRIVATE velmox_warnings)
endif()
