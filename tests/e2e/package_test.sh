#!/usr/bin/env bash
# The Debian package, unpacked into a throwaway root with dpkg -x: its control
# names run-time dependencies, /usr holds the installed tree
# (installed_tree.sh), and the unpacked program gives the same output as the
# build tree's (same_output.sh); lintian reports no error (where it is
# installed; with --apt it must be). With --apt (as root) the package is
# also installed for real with apt-get: then `velmox` is found on the PATH from any
# folder, `man velmox` shows the page, the program gives the same output, and
# the package is removed again.
# Usage: package_test.sh [--apt] velmox_<version>_amd64.deb path/to/built/velmox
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
check_installed_tree "$work/root/usr"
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

if $apt; then
  scenario="apt-get install"
  # --reinstall: a run cut short may have left the package installed.
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --reinstall -o DPkg::Lock::Timeout=600 \
    "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install failed"; }
  if dpkg-query -W -f='${Status}' velmox 2>/dev/null | grep -q 'install ok installed'; then
    # Debian's PATH for every user ends in /usr/games.
    found="$(cd / && env PATH=/usr/local/bin:/usr/bin:/bin:/usr/games sh -c 'command -v velmox')"
    [[ "$found" == /usr/games/velmox ]] || fail "velmox on the PATH is '$found'"
    if ! man -w velmox 2>/dev/null | grep -q 'man6/velmox\.6'; then
      # Minimal Debian images drop manual pages on install (dpkg path-exclude).
      if grep -rqs 'path-exclude=/usr/share/man' /etc/dpkg/dpkg.cfg.d/; then
        echo "this system does not install manual pages: man velmox is not checked"
      else
        fail "man velmox does not find the page: $(man -w velmox 2>&1)"
      fi
    else
      MANWIDTH=80 man -P cat velmox 2>/dev/null | grep -q 'EXIT STATUS' ||
        fail "man velmox shows no page"
    fi
    "$here/same_output.sh" /usr/games/velmox "$built" || fail "the installed program differs"
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq -o DPkg::Lock::Timeout=600 velmox \
      >>"$work/apt.log" 2>&1 || fail "apt-get purge failed"
  else
    fail "velmox is not installed after apt-get install"
  fi
fi

finish "the package installs a velmox that runs like the built one"
