#!/usr/bin/env bash
# Screenshots of the program under a virtual X server: the program itself as it starts
# (splash and main window, the whole screen), then a tour of every window saved by the
# tour program (main window empty, with jobs and the catalogue open, and playing a file;
# the progress window during a conversion; each dialog). PNGs go to build/screenshots.
# usage: scripts/screenshots.sh [BUILD_DIR]   (BUILD_DIR holds bin/vemaro; default build/release)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
OUT=build/screenshots
TOUR_BUILD=build/test
mkdir -p "$OUT"

if [ ! -x "$TOUR_BUILD/bin/tst_screenshots" ]; then
  [ -f "$TOUR_BUILD/build.ninja" ] || cmake -S . -B "$TOUR_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build "$TOUR_BUILD" -j2 --target tst_screenshots vemaro_data
fi
[ -f "$TOUR_BUILD/fixtures/.stamp" ] || bash scripts/make-fixtures.sh "$TOUR_BUILD/fixtures"
[ -x "$BUILD/bin/vemaro" ] || cmake --build "$BUILD" -j2 --target vemaro

DISPLAY_NUM=:$((90 + RANDOM % 100))
Xvfb "$DISPLAY_NUM" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
CONFIG=$(mktemp -d)
cleanup() {
  [ -n "${APP:-}" ] && kill "$APP" 2>/dev/null || true
  kill "$XVFB" 2>/dev/null || true
  rm -rf "$CONFIG"
}
trap cleanup EXIT
export DISPLAY=$DISPLAY_NUM QT_QPA_PLATFORM=xcb SDL_AUDIODRIVER=dummy
for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done

# The program as a user starts it: the splash over the main window, then the window alone.
VEMARO_CONFIG_DIR=$CONFIG/ "$BUILD/bin/vemaro" &
APP=$!
sleep 1.2
import -window root "$OUT/startup-splash.png"
sleep 2.5
import -window root "$OUT/startup-main.png"
kill "$APP"; wait "$APP" 2>/dev/null || true
APP=

# The tour of the windows.
VEMARO_FIXTURES=${VEMARO_FIXTURES:-$PWD/$TOUR_BUILD/fixtures} VEMARO_SCREENSHOT_DIR=$PWD/$OUT \
  ASAN_OPTIONS=detect_leaks=0 "$TOUR_BUILD/bin/tst_screenshots" >/dev/null
ls "$OUT"
