# shellcheck shell=bash
# What an installed velmox consists of, checked under a prefix (a folder given
# to `cmake --install`, or /usr of a root that a package was unpacked in):
# the program in `programs` (games for the package, bin elsewhere), and a
# menu entry that starts it by the path it has once installed (`program`:
# /usr/games/velmox for the package, where the unpacked root is not /).
# Sourced after lib.sh.

check_installed_tree() { # prefix programs program
  local prefix=$1 programs=$2 program=$3
  local sizes=(16 32 48 64 128 256)
  local expected=("$programs/velmox" share/applications/velmox.desktop share/man/man6/velmox.6.gz
    share/doc/velmox/copyright share/doc/velmox/changelog.Debian.gz)
  local size
  for size in "${sizes[@]}"; do
    expected+=("share/icons/hicolor/${size}x${size}/apps/velmox.png")
  done
  local listed
  listed="$(cd "$prefix" && find . -type f -printf '%P\n' | sort)"
  [[ "$listed" == "$(printf '%s\n' "${expected[@]}" | sort)" ]] ||
    fail "the installed files are: $(echo "$listed" | tr '\n' ' ')"
  [[ -x "$prefix/$programs/velmox" ]] || fail "$programs/velmox is not executable"
  local page="$prefix/share/man/man6/velmox.6.gz"
  gzip -t "$page" || fail "the manual page is not compressed with gzip"
  gzip -dc "$prefix/share/doc/velmox/changelog.Debian.gz" | head -1 |
    grep -q '^velmox ([0-9.]*-[0-9]*) ' || fail "the changelog does not start with the version"
  head -1 "$prefix/share/doc/velmox/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not machine-readable"

  local desktop="$prefix/share/applications/velmox.desktop"
  grep -qxF "Exec=\"$program\" --window" "$desktop" ||
    fail "the desktop entry does not start $program with the window as its console:" \
      "$(grep '^Exec=' "$desktop")"
  grep -qxF "TryExec=$program" "$desktop" ||
    fail "the desktop entry's TryExec is not $program: $(grep '^TryExec=' "$desktop")"
  grep -qx 'Terminal=false' "$desktop" || fail "the desktop entry asks for a terminal"
  grep -qx 'Icon=velmox' "$desktop" || fail "the desktop entry does not name the icon"
  if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$desktop" || fail "desktop-file-validate: see above"
  else
    echo "desktop-file-validate is not installed: the desktop entry is not validated"
  fi
  if command -v man >/dev/null 2>&1; then
    local warnings
    warnings="$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)"
    [[ -z "$warnings" ]] || fail "the manual page has warnings: $warnings"
    MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q 'EXIT STATUS' ||
      fail "the manual page does not render"
  else
    echo "man is not installed: the manual page is not rendered"
  fi
  for size in "${sizes[@]}"; do
    # The PNG header holds width and height as 4 bytes each from offset 16.
    local header
    header="$(od -An -tx1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/velmox.png" |
      tr -d ' \n')"
    [[ "$header" == "$(printf '%08x%08x' "$size" "$size")" ]] ||
      fail "the ${size}x${size} icon is not $size x $size pixels"
  done
}
