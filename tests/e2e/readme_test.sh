#!/usr/bin/env bash
# The README as a narrow column shows it: every line of its code blocks fits
# in 80 columns, and every picture it shows is in the tree.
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
finish "the README's code fits in 80 columns and its pictures are there"
