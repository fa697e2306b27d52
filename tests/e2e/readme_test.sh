#!/usr/bin/env bash
# The README as a narrow column shows it: every line of its code blocks fits
# in 80 columns, and every picture it shows is in the tree. Its install
# lines are there as the install and package tests run them: for a user with
# sudo, for root without it (by /usr/games/velmox, which is not on root's
# PATH), and into ~/.local (then ~/.local/bin/velmox).
# Usage: readme_test.sh path/to/README.md
set -uo pipefail
readme="$(realpath "${1:?usage: $0 path/to/README.md}")"
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"

wide="$(awk '/^```/ { code = !code; next } code && length > 80 { print FNR": "$0 }' "$readme")"
[[ -z "$wide" ]] || fail "code lines wider than 80 columns: $wide"
count=0
while read -r picture; do
  count=$((count + 1))
  [[ -f "$(dirname "$readme")/$picture" ]] || fail "the picture $picture is missing"
done < <(grep -o '<img src="[^"]*"' "$readme" | sed 's/<img src="//; s/"$//')
((count > 0)) || fail "the README shows no picture"

while IFS='|' read -r pattern needed; do
  lines="$(readme_block "$readme" "$pattern")"
  [[ -n "$lines" ]] || fail "no code block has a line matching '$pattern'"
  grep -qxF -- "$needed" <<<"$lines" || fail "the block of '$pattern' lacks '$needed': $lines"
done <<'BLOCKS'
^sudo apt-get install|velmox --version; man velmox
^apt-get install|/usr/games/velmox --version; man velmox
--prefix ~/.local$|~/.local/bin/velmox --version
BLOCKS
finish "the README's code fits in 80 columns, its pictures are there, and its install lines"
