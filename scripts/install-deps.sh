#!/usr/bin/env bash
# Installs every Debian package needed to build, run and test the program.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

PACKAGES=(
  # build
  g++ cmake ninja-build pkg-config make
  # media
  libavformat-dev libavcodec-dev libavutil-dev libavfilter-dev libavdevice-dev
  libswscale-dev libswresample-dev
  # sound, GUI, JPEG, INI
  libsdl2-dev qt6-base-dev libgl-dev libjpeg-dev libsimpleini-dev
  # subtitles drawn on the preview picture
  libass-dev
  # command line of vemaro-cli: parsing and JSON lines
  libcli11-dev nlohmann-json3-dev
  # a batch across cores and machines (documented and tested): the files go to the
  # hosts and back with rsync over ssh
  parallel rsync openssh-client
  fonts-dejavu-core
  # tests: unit tests, ffmpeg/ffprobe as fixture maker and oracle, X server for screenshots
  libgtest-dev ffmpeg xvfb xauth x11-utils imagemagick
  # tests only: the sshd that stands for the farm's hosts
  openssh-server
  # a real browser for the web profiles' outputs (headless)
  chromium
  # benchmarks
  libbenchmark-dev hyperfine
  # packaging: the .deb (dpkg-shlibdeps, file), its checks, the manual pages, and the
  # session bus the notification test runs on
  dpkg-dev file lintian appstream desktop-file-utils help2man man-db dbus
  # fuzzing (make fuzz): clang with libFuzzer and the sanitizers' run-time
  clang libclang-rt-14-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = "installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
