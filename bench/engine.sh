#!/usr/bin/env bash
# How fast the voice engine plays, natively and in the WebAssembly module under Node. Run on
# demand: bash bench/engine.sh [SECONDS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-bench
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFMB2FXB_TESTS=OFF -DFMB2FXB_BENCH=ON >/dev/null
cmake --build "$build" -j2 --target engine_speed >/dev/null
(cd "$root" && cmake --preset web >/dev/null && cmake --build --preset web -j2 >/dev/null)
"$build/engine_speed" "${1:-20}"
node "$root/bench/engine_speed.js" "$root/build-web/fmb2fxb.wasm" "${1:-20}"
