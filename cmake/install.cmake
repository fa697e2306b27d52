# Where `cmake --install` puts velmox, and the Debian package that CPack makes
# of the same tree (`cpack -G DEB` in a build folder, or scripts/package):
# the program, the compressed manual page (section 6, games), the menu entry,
# the icons, and the package's copyright file and changelog.
include(GNUInstallDirs)

# The one name and address that the package and its papers give.
set(VELMOX_MAINTAINER "velmox engineers <velmox@example.org>"
    CACHE STRING "Maintainer of the Debian package: Name <address>")
# The Debian revision of the package: velmox_<version>-<revision>.
set(VELMOX_PACKAGE_RELEASE 1)
set(VELMOX_PACKAGE_VERSION "${PROJECT_VERSION}-${VELMOX_PACKAGE_RELEASE}")
# The changelog's date: SOURCE_DATE_EPOCH when set, so the package can be
# made again byte for byte.
string(TIMESTAMP VELMOX_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

set(velmox_doc ${PROJECT_BINARY_DIR}/doc)
configure_file(${PROJECT_SOURCE_DIR}/share/doc/copyright.in ${velmox_doc}/copyright @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/share/doc/changelog.Debian.in ${velmox_doc}/changelog.Debian
               @ONLY)
# Compressed as Debian's policy asks: the best compression, no name or time
# in the header.
function(velmox_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND sh -c "gzip -9nc \"$1\" >\"$2\"" sh ${source} ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()
velmox_gzip(${PROJECT_SOURCE_DIR}/share/man/man6/velmox.6 ${velmox_doc}/velmox.6.gz)
velmox_gzip(${velmox_doc}/changelog.Debian ${velmox_doc}/changelog.Debian.gz)
add_custom_target(velmox_papers ALL DEPENDS ${velmox_doc}/velmox.6.gz
                                            ${velmox_doc}/changelog.Debian.gz)

# The program's folder follows the prefix given when installing (games/ for
# the package, bin/ elsewhere), and the menu entry names the installed
# program by its full path, whatever the desktop session's PATH
# (cmake/install_place.cmake).
set(velmox_entry ${PROJECT_BINARY_DIR}/share/velmox.desktop)
install(CODE "set(velmox_entry_template \"${PROJECT_SOURCE_DIR}/share/applications/velmox.desktop.in\")
              set(velmox_entry \"${velmox_entry}\")")
install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/install_place.cmake)
install(TARGETS velmox RUNTIME DESTINATION "\${velmox_programs}")
install(FILES ${velmox_doc}/velmox.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES ${velmox_entry} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icons are drawn from the title (tests/platform/window/readme_pictures_test.cpp
# writes and checks them), one folder a size.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/share/icons/hicolor
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons
        FILES_MATCHING PATTERN "velmox.png")
install(FILES ${velmox_doc}/copyright ${velmox_doc}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/velmox)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmox)
set(CPACK_PACKAGE_VENDOR "velmox engineers")
set(CPACK_PACKAGE_CONTACT "${VELMOX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMOX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VELMOX_PACKAGE_RELEASE})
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
