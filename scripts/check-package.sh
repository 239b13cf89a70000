#!/usr/bin/env bash
# Checks the Debian package that `make package` built, as CI does: lintian finds no
# error; the AppStream metainfo and the desktop entry validate; the package unpacked
# into a temporary root holds everything it should, and both programs run from there:
# vemaro-cli lists every profile, each found in the installed profile file, and
# converts a short clip with it; the GUI program answers --help and --version and
# starts without a display.
# Usage: check-package.sh PACKAGE.deb
set -euo pipefail
deb=$(realpath "$1")
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

echo "== lintian"
lintian --fail-on error --info "$deb"

dpkg-deb -x "$deb" "$root"
usr=$root/usr
echo "== contents"
for f in bin/vemaro bin/vemaro-cli share/vemaro/vemaroaviformat.ini share/vemaro/skin/avicover.jpg \
  share/applications/org.vemaro.Converter.desktop share/metainfo/org.vemaro.Converter.metainfo.xml \
  share/icons/hicolor/scalable/apps/vemaro.svg share/man/man1/vemaro.1.gz share/man/man1/vemaro-cli.1.gz \
  share/bash-completion/completions/vemaro-cli share/doc/vemaro/copyright share/doc/vemaro/changelog.gz; do
  [ -e "$usr/$f" ] || fail "the package lacks /usr/$f"
done
for size in 16 22 24 32 48 64 128 256; do
  [ -e "$usr/share/icons/hicolor/${size}x${size}/apps/vemaro.png" ] || fail "the package lacks the ${size}px icon"
done

echo "== metainfo and desktop entry"
appstreamcli validate --no-net "$usr/share/metainfo/org.vemaro.Converter.metainfo.xml"
desktop-file-validate "$usr/share/applications/org.vemaro.Converter.desktop"

echo "== manual pages"
for page in vemaro vemaro-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$usr/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$page(1): $warnings"
done
bash -n "$usr/share/bash-completion/completions/vemaro-cli"

echo "== the programs run from the unpacked root"
export VEMARO_CONFIG_DIR=$root/config/
mkdir -p "$VEMARO_CONFIG_DIR"
[[ $("$usr/bin/vemaro-cli" --version) =~ ^vemaro-cli\ [0-9.]+$ ]] || fail "vemaro-cli --version"
profiles=$("$usr/bin/vemaro-cli" profiles)
count=$(printf '%s\n' "$profiles" | grep -c .)
sections=$(grep -ci '^\[formatInfo[0-9]*\]' "$usr/share/vemaro/vemaroaviformat.ini")
[ "$count" -eq "$sections" ] || fail "vemaro-cli profiles lists $count profiles, the profile file has $sections"
while IFS=$'\t' read -r code _; do
  grep -qi "^\[formatInfo$code\]" "$usr/share/vemaro/vemaroaviformat.ini" ||
    fail "profile $code has no section in the installed profile file"
done <<< "$profiles"
echo "$count profiles, each in /usr/share/vemaro/vemaroaviformat.ini"
ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=160x120:rate=25:duration=1 \
  -f lavfi -i sine=duration=1 -c:v mpeg4 -c:a aac -shortest "$root/clip.mp4"
"$usr/bin/vemaro-cli" convert -p 2702 --progress none --output "$root/out/clip.mp4" "$root/clip.mp4"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$root/out/clip.mp4")
[[ $streams == *video* && $streams == *audio* ]] || fail "the converted clip holds: $streams"

# Without a display: the manual page was made from these two.
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/vemaro" --version) =~ ^vemaro\ [0-9.]+$ ]] || fail "vemaro --version"
[[ $(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/vemaro" --help) == "Usage: vemaro "* ]] || fail "vemaro --help"
# The window program keeps running (until timeout stops it) instead of failing at start.
status=0
QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy timeout 5 "$usr/bin/vemaro" > "$root/gui.log" 2>&1 || status=$?
[ "$status" -eq 124 ] || { cat "$root/gui.log" >&2; fail "vemaro ended with status $status at start"; }
echo "package checks passed: $deb"
