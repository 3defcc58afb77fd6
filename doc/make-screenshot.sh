#!/usr/bin/env bash
# Makes doc/page.png and doc/page-ja.png anew, when the page changes (never in CI): builds the
# page and its native program, then shows it in headless Chromium, in English and in Japanese,
# with three banks chosen, voices in a new bank and one chosen. Needs chromium, chromium-driver, python3-selenium and fonts-noto-cjk (Japanese names).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset web >/dev/null && cmake --build --preset web -j2 >/dev/null
/usr/bin/python3 doc/make_screenshot.py build-web/fmb2fxb.html build-web/native/demo.fmb doc/page.png
/usr/bin/python3 doc/make_screenshot.py build-web/fmb2fxb.html build-web/native/demo.fmb doc/page-ja.png ja
