#!/usr/bin/env bash
# Fetches Debian's own kernel (the package that linux-image-amd64 names) and
# unpacks it into DIR, for the console display's test in QEMU: DIR/boot holds
# vmlinuz-*, DIR/lib/modules its modules. Nothing is installed. Does nothing
# when DIR already holds a kernel.
# Usage: guest_kernel.sh DIR
set -euo pipefail
dir="${1:?usage: $0 DIR}"
if compgen -G "$dir/boot/vmlinuz-*" >/dev/null; then exit 0; fi
package="$(apt-cache depends linux-image-amd64 2>/dev/null |
  sed -n 's/^ *Depends: \(linux-image-[0-9].*-amd64\)$/\1/p' | head -1)"
if [[ -z "$package" ]]; then
  echo "$0: apt knows no linux-image-amd64; run apt-get update" >&2
  exit 1
fi
download="$(mktemp -d)"
trap 'rm -rf "$download"' EXIT
# apt's own user must be able to write where the package lands.
chmod 777 "$download"
(cd "$download" && apt-get download -qq "$package")
mkdir -p "$dir.part"
dpkg-deb -x "$download"/"$package"_*.deb "$dir.part"
rm -rf "$dir"
mv "$dir.part" "$dir"
