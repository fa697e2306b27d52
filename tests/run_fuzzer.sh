#!/usr/bin/env bash
# Fuzzes one parser of outside bytes for a bounded time: configures a clang
# build of its own in build/fuzz with VELMOX_FUZZ on, builds the libFuzzer
# target and runs it from seeds of real input.
#   tests/run_fuzzer.sh TARGET [SECONDS]
# TARGET: terminal_keys_fuzzer (the terminal's key decoder) or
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
      '\x03\x1b[E' '\x03\x1bOE')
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
