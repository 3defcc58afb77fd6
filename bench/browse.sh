#!/usr/bin/env bash
# What browsing thousands of banks costs the page: builds the web preset, then runs
# bench/browse_bench.py with Debian's Python, which has selenium. Run on demand:
#   bash bench/browse.sh [BANKS] [STEPS] [RANKINGS]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset web >/dev/null && cmake --build --preset web -j2 >/dev/null
/usr/bin/python3 bench/browse_bench.py build-web/fmb2fxb.html "$@"
