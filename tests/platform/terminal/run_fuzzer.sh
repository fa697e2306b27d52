#!/usr/bin/env bash
# Fuzzes the terminal key decoder for a bounded time: configures a clang
# build of its own in build/fuzz with VELMOX_FUZZ on, builds the libFuzzer
# target and runs it. Seconds to run as the first argument (60 by default).
set -euo pipefail
cd "$(dirname "$0")/../../.."
seconds="${1:-60}"
build=build/fuzz
cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVELMOX_FUZZ=ON -DVELMOX_BENCH=OFF -DVELMOX_WERROR=ON >/dev/null
cmake --build "$build" --target terminal_keys_fuzzer -j"$(nproc)"
corpus="$build/terminal_keys_corpus"
mkdir -p "$corpus"
# Seeds: the sequences terminals send, so that the fuzzer starts from real keys.
seed=0
for sequence in '\x03a\x1b' '\x03\x1b[A' '\x06\x1b[1;5D' '\x05\x1b[15~' '\x04\x1b[[A' \
  '\x04\x1bOP\xf1' '\x03\xc3\xa9\x02\x1b\x1b' '\x0a\x1b[<0;1;1M' '\x05\x1b[M !!'; do
  printf "$sequence" > "$corpus/seed$((seed++))"
done
"$build/tests/platform/terminal/terminal_keys_fuzzer" -max_total_time="$seconds" -print_final_stats=1 "$corpus"
