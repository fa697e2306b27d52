# The terminal as screen and keyboard: key decoding, picture to character
# cells, the renderer, and the descriptors behind them.
target_sources(velmox_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/terminal_cells.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/terminal_renderer.cpp
)
