#!/usr/bin/env bash
# The modern profiles against their peers, on a 20 s 1080p25 H.264/AAC source:
# - "MP4 H.264/AAC - 1080p" (code 3002) against HandBrake's "Fast 1080p30" preset
#   (handbrake-cli, installed here when missing) and against the ffmpeg CLI with the
#   same encoder settings (x264 faster, CRF 22, AAC 160k, index first);
# - "MP4 H.265/AAC - 1080p" (3007) and "WebM AV1/Opus - 1080p" (3017) against the ffmpeg
#   CLI with their settings.
# Prints mean wall times (hyperfine), their ratios, output sizes and SSIM against the
# source. Usage: bench/modern.sh BUILD_DIR (a Release build holding bin/vemaro-cli).
set -euo pipefail
build=${1:?usage: bench/modern.sh BUILD_DIR}
build=$(cd "$build" && pwd)
cli="$build/bin/vemaro-cli"
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 1; }
work="$build/bench-modern"
mkdir -p "$work"
runs=${BENCH_RUNS:-3}
seconds=${BENCH_SECONDS:-20}

if ! command -v HandBrakeCLI >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends handbrake-cli >/dev/null
fi

# A camera-like source: moving test pictures with light grain, stereo sound, about
# 13 Mbit/s as a phone writes it. (Heavier grain, alls=6, makes an 80 Mbit/s source whose
# size at CRF 22 is set by the peer's level-4.0 peak-rate cap rather than by the encoder.)
src="$work/phone_1080p25_${seconds}s_grain3.mp4"
if [ ! -f "$src" ]; then
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds,noise=alls=3:allf=t" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libx264 -preset medium -crf 18 -pix_fmt yuv420p -c:a aac -b:a 192k -shortest "$src"
fi

config="$work/config"
mkdir -p "$config"
vemaro() {  # vemaro CODE OUTDIR
  echo "$cli convert --config-dir $config -p $1 -o $2 --progress none $src"
}
ff() {  # ff OUTPUT ARGS...
  local out=$1; shift
  echo "ffmpeg -nostdin -hide_banner -loglevel error -y -i $src $* $out"
}
hb="HandBrakeCLI -i $src -o $work/handbrake.mp4 --preset 'Fast 1080p30'"

mean() {  # mean COMMAND-LINE: hyperfine's mean wall seconds
  hyperfine --warmup 1 --runs "$runs" --style none --export-json "$work/h.json" \
    --prepare "rm -rf $work/out_*" "$1 >/dev/null 2>&1" >/dev/null
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$work/h.json"
}
ssim() {
  ffmpeg -nostdin -hide_banner -i "$1" -i "$src" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 |
    sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}
ratio() { python3 -c "import sys; print('%.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }
report() {  # report NAME SECONDS FILE
  printf '  %-34s %8.2f s  %10d bytes  SSIM %s\n' "$1" "$2" "$(stat -c %s "$3")" "$(ssim "$3")"
}

echo "Source: $src ($seconds s, 1080p25 H.264/AAC), $runs runs each, $(nproc) cores"

x264="-c:v libx264 -preset faster -crf 22 -pix_fmt yuv420p -c:a aac -b:a 160k -ac 2 -movflags +faststart"
t_v=$(mean "$(vemaro 3002 "$work/out_h264")")
t_f=$(mean "$(ff "$work/ffmpeg_h264.mp4" "$x264")")
t_h=$(mean "$hb")
eval "$(vemaro 3002 "$work/out_h264")" >/dev/null 2>&1
eval "$hb" >/dev/null 2>&1
echo "H.264 1080p:"
report "vemaro-cli -p 3002" "$t_v" "$work"/out_h264/*.mp4
report "ffmpeg, same settings" "$t_f" "$work/ffmpeg_h264.mp4"
report "HandBrakeCLI Fast 1080p30" "$t_h" "$work/handbrake.mp4"
echo "  wall ratio vs HandBrake: $(ratio "$t_v" "$t_h")  (target <= 0.70)"
echo "  wall ratio vs ffmpeg:    $(ratio "$t_v" "$t_f")  (target <= 1.00)"

# One profile against the ffmpeg CLI with its settings.
against_ffmpeg() {  # against_ffmpeg TITLE CODE EXTENSION FFMPEG-ARGS
  local out="$work/out_$2" theirs="$work/ffmpeg_$2.$3"
  t_v=$(mean "$(vemaro "$2" "$out")")
  t_f=$(mean "$(ff "$theirs" "$4")")
  eval "$(vemaro "$2" "$out")" >/dev/null 2>&1  # the timed runs' outputs were cleared
  echo "$1:"
  report "vemaro-cli -p $2" "$t_v" "$out"/*."$3"
  report "ffmpeg, same settings" "$t_f" "$theirs"
  echo "  wall ratio vs ffmpeg:    $(ratio "$t_v" "$t_f")  (target <= 1.00)"
}
against_ffmpeg "H.265 1080p" 3007 mp4 \
  "-c:v libx265 -preset fast -crf 24 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error -c:a aac -b:a 160k -ac 2 -movflags +faststart"
against_ffmpeg "AV1 1080p" 3017 webm \
  "-c:v libsvtav1 -preset 8 -crf 32 -pix_fmt yuv420p -c:a libopus -b:a 128k -ar 48000 -ac 2"
