# Where `cmake --install` puts velmox, and the Debian package that CPack makes
# of the same tree (`cpack -G DEB` in a build folder, or scripts/package).
include(GNUInstallDirs)

install(TARGETS velmox RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${PROJECT_SOURCE_DIR}/share/man/man6/velmox.6
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${PROJECT_SOURCE_DIR}/share/applications/velmox.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons are drawn from the title (tests/platform/window/readme_pictures_test.cpp
# checks them), one folder a size.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "velmox.png")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmox)
set(CPACK_PACKAGE_VENDOR "velmox engineers")
set(CPACK_PACKAGE_CONTACT "velmox engineers <velmox@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen graphics demo from the DOS era")
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "velmox switches to a 320 x 200 picture with 256 colours and the standard VGA"
  "palette, shows a yellow title and waits for a key, then prints one random"
  "character in a random colour each tenth of a second on a 40 x 25 grid of"
  "8 x 8 glyphs until the next key. It shows in a window on an X11 or Wayland"
  "desktop, or else in the terminal.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The run-time dependencies come from dpkg-shlibdeps, reading what the binary links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
