#!/usr/bin/env bash
# Fuzzes a reader of the terminal's bytes for a bounded time: configures a
# clang build of its own in build/fuzz with VELMOX_FUZZ on, builds the
# libFuzzer target and runs it from seeds of what terminals really send.
# Seconds to run as the first argument (60 by default); the target second:
# terminal_keys_fuzzer (the default) or terminal_graphics_fuzzer.
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds="${1:-60}"
target="${2:-terminal_keys_fuzzer}"
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMOX_FUZZ=ON -DVELMOX_BENCH=OFF -DVELMOX_WERROR=ON >/dev/null
cmake --build "$build" --target "$target" -j"$(nproc)"
corpus="$build/${target%_fuzzer}_corpus"
mkdir -p "$corpus"
seed=0
case "$target" in
  terminal_keys_fuzzer)
    # The sequences terminals send for keys.
    for sequence in '\x03a\x1b' '\x03\x1b[A' '\x06\x1b[1;5D' '\x05\x1b[15~' '\x04\x1b[[A' \
      '\x04\x1bOP\xf1' '\x03\xc3\xa9\x02\x1b\x1b' '\x0a\x1b[<0;1;1M' '\x05\x1b[M !!'; do
      printf "$sequence" > "$corpus/seed$((seed++))"
    done
    ;;
  terminal_graphics_fuzzer)
    # An 80 x 30 terminal with and without pixels, then answers as kitty,
    # xterm as a VT340 and a plain terminal give them, with keys between.
    for sequence in \
      'P\0\x1e\0\0\0\0\0\x85\0\0\0\x01\0\0\x83\x14\0\0\x0a\0\0\x80\x3f\0\0\x01\0\0' \
      'P\0\x1e\0\x20\x03\x58\x02\x02ab\x81\0\x01\0\0\0\0\x82\x40\x06\0\xb0\x04\0\x80\x3f\0\0\x01\0\0' \
      'P\0\x1e\0\0\0\0\0\x04\x1b_Gx\x84\xe0\x01\0\x20\x03\0\x87\0\0\0\0\0\0\x03\x1b[A' \
      'P\0\x1e\0\0\0\0\0\x06\x1b[?62;\x054;22c'; do
      printf "$sequence" > "$corpus/seed$((seed++))"
    done
    ;;
esac
"$build/tests/platform/terminal/$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
