# Run by `cmake --install` (and by CPack) before the program is installed,
# with velmox_entry_template and velmox_entry set: chooses the program's
# folder by the prefix given when installing, and writes the menu entry that
# starts the installed program by its full path.
#
# games/ under /usr, where Debian's policy puts a game (the package:
# /usr/games/velmox); bin/ under any other prefix (~/.local/bin,
# /usr/local/bin), the folder that its users' PATH holds.
if(CMAKE_INSTALL_PREFIX MATCHES "^/usr/*$")
  set(velmox_programs games)
else()
  set(velmox_programs bin)
endif()
set(velmox_program "${CMAKE_INSTALL_PREFIX}/${velmox_programs}/velmox")
string(REGEX REPLACE "/+" "/" velmox_program "${velmox_program}")

# Exec holds the path quoted, so that a path with blanks stays one argument:
# a backslash before each of " ` $ \ inside the quotes, each backslash then
# doubled as in any string value, and % written as %%.
# TryExec is a plain string value: only its backslashes are doubled.
string(REPLACE "\\" "\\\\" velmox_try_exec "${velmox_program}")
string(REGEX REPLACE "([\"`$\\\\])" "\\\\\\1" velmox_exec "${velmox_program}")
string(REPLACE "\\" "\\\\" velmox_exec "${velmox_exec}")
string(REPLACE "%" "%%" velmox_exec "${velmox_exec}")
configure_file("${velmox_entry_template}" "${velmox_entry}" @ONLY)
