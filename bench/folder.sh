#!/usr/bin/env bash
# A folder of banks, the page against its floor: builds the web preset, then runs
# bench/folder_bench.py with Debian's Python, which has selenium. Run on demand:
#   bash bench/folder.sh [ROUNDS] [SIZES...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset web >/dev/null && cmake --build --preset web -j2 >/dev/null
/usr/bin/python3 bench/folder_bench.py build-web/fmb2fxb.html build-web/fmb2fxb.wasm "$@"
