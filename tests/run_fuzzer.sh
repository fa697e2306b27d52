#!/usr/bin/env bash
# Fuzzes one parser of outside bytes for a bounded time: configures a clang
# build of its own in build/fuzz with VELMOX_FUZZ on, builds the libFuzzer
# target and runs it from seeds of real input.
#   tests/run_fuzzer.sh TARGET [SECONDS]
# TARGET: terminal_keys_fuzzer (the terminal's key decoder),
# terminal_graphics_fuzzer (the terminal's answers to the graphics query) or
# dom_keys_fuzzer (the page's key mapping); SECONDS: 60 by default.
set -euo pipefail
cd "$(dirname "$0")/.."
target="${1:?usage: tests/run_fuzzer.sh TARGET [SECONDS]}"
seconds="${2:-60}"
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMOX_FUZZ=ON -DVELMOX_BENCH=OFF -DVELMOX_WERROR=ON >/dev/null
cmake --build "$build" --target "$target" -j"$(nproc)"
corpus="$build/${target%_fuzzer}_corpus"
mkdir -p "$corpus"
# Seeds, so that the fuzzer starts from real input.
case "$target" in
  terminal_keys_fuzzer)
    # The sequences terminals send, each after its chunk header.
    seeds=('\x03a\x1b' '\x03\x1b[A' '\x06\x1b[1;5D' '\x05\x1b[15~' '\x04\x1b[[A'
      '\x04\x1bOP\xf1' '\x03\xc3\xa9\x02\x1b\x1b' '\x0a\x1b[<0;1;1M' '\x05\x1b[M !!'
      '\x03\x1b[E' '\x03\x1bOE' '\x0e\x1b[97:65;2;65u' '\x0c\x1b[57405;131u'
      '\x0c\x1b[57443;3:3u' '\x0a\x1b[27;5;49~')
    ;;
  terminal_graphics_fuzzer)
    # An 80 x 30 terminal with and without pixels, then answers as kitty,
    # xterm as a VT340 and a plain terminal give them, with keys between;
    # xterm's name and secondary attributes (19;379), mlterm's (24;279).
    seeds=('P\0\x1e\0\0\0\0\0\x85\0\0\0\x01\0\0\x83\x14\0\0\x0a\0\0\x80\x3f\0\0\x01\0\0'
      'P\0\x1e\0\x20\x03\x58\x02\x02ab\x81\0\x01\0\0\0\0\x82\x40\x06\0\xb0\x04\0\x80\x3f\0\0\x01\0\0'
      'P\0\x1e\0\0\0\0\0\x04\x1b_Gx\x84\xe0\x01\0\x20\x03\0\x87\0\0\0\0\0\0\x03\x1b[A'
      'P\0\x1e\0\0\0\0\0\x06\x1b[?62;\x054;22c'
      'P\0\x1e\0\0\0\0\0\x87\x7b\x01\0\x01\0\0\x87\x7b\x01\0\x3b\0\0\x80\x3f\0\0\x01\0\0'
      'P\0\x1e\0\0\0\0\0\x87\x17\x01\0\x4a\0\0\x80\x3f\0\0\x01\0\0')
    ;;
  dom_keys_fuzzer)
    # Key events: flags, then the code and the key, each its length and bytes.
    seeds=('\x00\x04KeyA\x01a' '\x01\x04KeyA\x01A' '\x02\x04KeyC\x01c'
      '\x04\x07AltLeft\x03Alt\x04\x07Numpad6\x016\x04\x07Numpad5\x015\x10\x07AltLeft\x03Alt'
      '\x00\x07Numpad5\x05Clear' '\x00\x09Semicolon\x02\xc3\xb6' '\x02\x06PageUp\x06PageUp'
      '\x00\x05Enter\x05Enter' '\x04\x05Enter\x05Enter' '\x08\x04KeyL\x01l')
    ;;
  *)
    echo "run_fuzzer.sh: no fuzzer named $target" >&2
    exit 2
    ;;
esac
seed=0
for bytes in "${seeds[@]}"; do
  printf "$bytes" > "$corpus/seed$((seed++))"
done
binary="$(find "$build/tests" -type f -name "$target" -perm -u+x | head -n 1)"
"$binary" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
