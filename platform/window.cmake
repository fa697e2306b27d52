# The window display (SDL2) and the mapping of its keys.
target_sources(velmox_platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/window_display.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_scaler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_x11.cpp
)
find_package(X11 REQUIRED)
target_link_libraries(velmox_platform PRIVATE PkgConfig::SDL2 X11::X11)
