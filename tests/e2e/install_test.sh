#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the tree holds exactly the
# program, its manual page, its desktop entry and its icons; the desktop entry
# passes desktop-file-validate and the page renders without warnings (each
# where the tool is installed); the installed program, run from another
# folder, gives the same output as the build tree's (same_output.sh).
# Usage: install_test.sh path/to/cmake build-folder path/to/built/velmox
set -uo pipefail

cmake="${1:?usage: $0 cmake build-folder velmox}"
build="${2:?usage: $0 cmake build-folder velmox}"
built="${3:?usage: $0 cmake build-folder velmox}"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e install
here="$(dirname "$(realpath "$0")")"

prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }

# shellcheck source=installed_tree.sh
source "$here/installed_tree.sh"
check_installed_tree "$prefix"

"$here/same_output.sh" "$prefix/games/velmox" "$built" || fail "the installed program differs"

finish "the installed tree is complete and its program runs like the built one"
