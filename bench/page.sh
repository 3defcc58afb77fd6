#!/usr/bin/env bash
# What the page costs: builds the web preset, then runs bench/page_bench.py with Debian's
# Python, which has selenium. Run on demand: bash bench/page.sh [RUNS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset web >/dev/null && cmake --build --preset web -j2 >/dev/null
/usr/bin/python3 bench/page_bench.py build-web/fmb2fxb.html build-web/fmb2fxb.wasm web/module/fmb2fxb.js "$@"
