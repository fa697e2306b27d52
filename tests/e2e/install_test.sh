#!/usr/bin/env bash
# `cmake --install` into a temporary prefix: the tree holds exactly the
# program (in bin/), its manual page, its desktop entry and its icons; the
# desktop entry starts the installed program by its full path and passes
# desktop-file-validate, and the page renders without warnings (each where
# the tool is installed); the installed program, run from another folder,
# gives the same output as the build tree's (same_output.sh). Under the
# prefix /usr (into DESTDIR), the program is in games/ and the entry names
# /usr/games/velmox. As root with useradd (CI), a throwaway user runs the
# README's lines for ~/.local in a copy of the sources, and then finds
# velmox on the PATH of its next login shell, where the menu entry's command
# is.
# Usage: install_test.sh path/to/cmake build-folder path/to/built/velmox
set -uo pipefail

cmake="${1:?usage: $0 cmake build-folder velmox}"
build="${2:?usage: $0 cmake build-folder velmox}"
built="${3:?usage: $0 cmake build-folder velmox}"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e install
here="$(dirname "$(realpath "$0")")"

# shellcheck source=installed_tree.sh
source "$here/installed_tree.sh"

scenario="a prefix of its own"
prefix="$work/prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
check_installed_tree "$prefix" bin "$prefix/bin/velmox"
"$here/same_output.sh" "$prefix/bin/velmox" "$built" || fail "the installed program differs"

scenario="/usr, into DESTDIR"
DESTDIR="$work/root" "$cmake" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log"; exit 1; }
check_installed_tree "$work/root/usr" games /usr/games/velmox

scenario="the README's lines for ~/.local, as a user"
source="$(realpath "$here/../..")"
readme_lines="$(readme_block "$source/README.md" 'prefix ~/.local')"
[[ -n "$readme_lines" ]] || fail "the README has no lines that install into ~/.local"
if [[ $(id -u) -ne 0 ]] || ! command -v useradd >/dev/null || ! command -v git >/dev/null ||
  ! git -C "$source" rev-parse 2>/dev/null; then
  echo "not root, or no useradd or git checkout: the install as a user is not tried"
elif make_test_user; then
  # The sources as they stand (new files too), in a folder the user owns.
  mkdir "$test_home/velmox"
  (cd "$source" && git ls-files -z --cached --others --exclude-standard | tar --null -T - -cf -) | tar -xf - -C "$test_home/velmox"
  chown -R "$test_user:" "$test_home/velmox"
  "${as_user[@]}" "set -e; cd ~/velmox; export CMAKE_BUILD_PARALLEL_LEVEL=2
$readme_lines" >"$work/user.log" 2>&1 || fail "the README's lines failed: $(tail -5 "$work/user.log")"
fi
if [[ -n "${test_user:-}" ]] && ((failures == 0)); then
  grep -qx "velmox [0-9.]*" "$work/user.log" || fail "no version printed: $(tail -3 "$work/user.log")"
  program="$test_home/.local/bin/velmox"
  found="$("${as_user[@]}" 'command -v velmox')"
  [[ "$found" == "$program" ]] || fail "velmox on the user's PATH at login is '$found'"
  [[ "$("${as_user[@]}" 'cd / && velmox --version')" == "$("$built" --version)" ]] ||
    fail "velmox --version from the user's PATH differs"
  check_installed_tree "$test_home/.local" bin "$program"
fi

finish "the installed tree is complete and its program runs like the built one"
