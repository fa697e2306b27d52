#!/usr/bin/env bash
# The Debian package, unpacked into a throwaway root with dpkg -x: its control
# names run-time dependencies, /usr holds the installed tree
# (installed_tree.sh), and the unpacked program gives the same output as the
# build tree's (same_output.sh); lintian reports no error (where it is
# installed; with --apt it must be). With --apt (as root) the package is
# also installed for real, by the README's lines: as root with apt-get (then
# /usr/games/velmox runs, and `velmox` is found with /usr/games added to
# root's PATH, from any folder), and, where sudo is installed, as a throwaway
# user with sudo (then `velmox` is on the user's PATH); each time `man
# velmox` shows the page and the program gives the same output, and the
# package is removed again.
# Usage: package_test.sh [--apt] velmox_<version>_amd64.deb path/to/built/velmox
# (the package in build/app of a checkout, where the README's lines find it)
set -uo pipefail

apt=false
if [[ "${1:-}" == "--apt" ]]; then
  apt=true
  shift
fi
deb="$(realpath "${1:?usage: $0 [--apt] package.deb velmox}")"
built="$(realpath "${2:?usage: $0 [--apt] package.deb velmox}")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
begin_e2e package
here="$(dirname "$(realpath "$0")")"
# shellcheck source=installed_tree.sh
source "$here/installed_tree.sh"

scenario="unpacked"
depends="$(dpkg-deb -f "$deb" Depends)"
for library in libc6 libsdl2; do
  [[ "$depends" == *"$library"* ]] || fail "Depends lacks $library: $depends"
done
[[ "$(dpkg-deb -f "$deb" Package)" == velmox ]] || fail "the package is not called velmox"
dpkg -x "$deb" "$work/root"
[[ "$(cd "$work/root" && find . -mindepth 1 -maxdepth 1 -printf '%P\n')" == usr ]] ||
  fail "the package puts files outside /usr"
check_installed_tree "$work/root/usr" games /usr/games/velmox
[[ "$(dpkg-deb -f "$deb" Section)" == games ]] || fail "the package is not in section games"
if command -v lintian >/dev/null 2>&1; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 ||
    fail "lintian: $(grep -v 'root privileges' "$work/lintian.log")"
elif $apt; then
  fail "lintian is not installed: the package cannot be checked"
else
  echo "lintian is not installed: the package is not checked by it"
fi
"$here/same_output.sh" "$work/root/usr/games/velmox" "$built" || fail "the unpacked program differs"

# The README's lines after the one that makes the package, run in the
# checkout (as $1, a shell line's runner); man prints to nothing, and where
# this system drops manual pages, a missing page is not a failure.
run_readme_lines() { # pattern runner...
  local pattern=$1
  shift
  local lines
  lines="$(readme_block "$checkout/README.md" "$pattern" | grep -vx 'scripts/package')"
  [[ -n "$lines" ]] || { fail "the README has no lines matching '$pattern'"; return 1; }
  "$@" "set -e; cd '$checkout'
man() { command man -P cat \"\$@\" >/dev/null 2>&1 || [ $no_man_pages = true ]; }
$lines" >"$work/readme.log" 2>&1 || { fail "the README's lines failed: $(tail -5 "$work/readme.log")"; return 1; }
  grep -qx "velmox [0-9.]*" "$work/readme.log" || fail "no version printed: $(cat "$work/readme.log")"
}

check_apt_installed() {
  if ! dpkg-query -W -f='${Status}' velmox 2>/dev/null | grep -q 'install ok installed'; then
    fail "velmox is not installed after apt-get install"
    return
  fi
  if $no_man_pages; then
    echo "this system does not install manual pages: man velmox is not checked"
  elif ! man -w velmox 2>/dev/null | grep -q 'man6/velmox\.6'; then
    fail "man velmox does not find the page: $(man -w velmox 2>&1)"
  else
    MANWIDTH=80 man -P cat velmox 2>/dev/null | grep -q 'EXIT STATUS' || fail "man velmox shows no page"
  fi
  "$here/same_output.sh" /usr/games/velmox "$built" || fail "the installed program differs"
}

purge() {
  dpkg-query -W velmox >/dev/null 2>&1 || return 0
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=600 velmox \
    >>"$work/apt.log" 2>&1 || fail "apt-get purge failed"
}

if $apt; then
  checkout="$(realpath "$(dirname "$deb")/../..")"
  [[ -f "$checkout/README.md" && "$deb" == "$checkout"/build/app/velmox_*_amd64.deb ]] ||
    fail "the package is not in build/app of a checkout"
  # Minimal Debian images drop manual pages on install (dpkg path-exclude).
  no_man_pages=false
  grep -rqs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/ && no_man_pages=true
  # A run cut short may have left the package installed.
  purge

  scenario="as root, apt-get install"
  export DEBIAN_FRONTEND=noninteractive
  # Root's PATH on Debian, with no /usr/games.
  root_path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  as_root() { env PATH="$root_path" bash -c "$1"; }
  if run_readme_lines '^apt-get install' as_root; then
    found="$(cd / && env PATH="$root_path:/usr/games" sh -c 'command -v velmox')"
    [[ "$found" == /usr/games/velmox ]] || fail "velmox on root's PATH with /usr/games is '$found'"
    check_apt_installed
  fi
  purge

  scenario="as a user, sudo apt-get install"
  if ! command -v sudo >/dev/null || ! command -v useradd >/dev/null; then
    echo "sudo or useradd is not installed: the install by a user with sudo is not tried"
  elif make_test_user; then
    rules="/etc/sudoers.d/velmox-test-$$"
    echo "$test_user ALL=(root) NOPASSWD: /usr/bin/apt-get" >"$rules"
    chmod 440 "$rules"
    cleanups+=("rm -f '$rules'")
    # apt-get through sudo keeps no DEBIAN_FRONTEND: nothing here asks.
    if run_readme_lines '^sudo apt-get install' "${as_user[@]}"; then
      found="$("${as_user[@]}" 'cd / && command -v velmox')"
      [[ "$found" == /usr/games/velmox ]] || fail "velmox on the user's PATH is '$found'"
      check_apt_installed
    fi
    purge
  fi
fi

finish "the package installs a velmox that runs like the built one"
