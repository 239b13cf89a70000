#!/usr/bin/env bash
# Size targets ("fits in N MB") on longer sources: noise (hard), a screen recording (a
# still desktop with a moving pointer and a window that changes now and then) and a
# talking head (a slowly changing background, a moving middle, camera grain), from
# 10 s to 5 min, with "MP4 H.264/AAC - 720p" (code 3003) at 8, 10, 25 and 50 MB.
# Reports per job the size, the part of the cap it fills and the wall time against a
# single-pass encode of the same profile (its quality mode), then: outputs over their cap
# (must be 0), median fill (aim: at least 93 %), median wall ratio (aim: at most 2.2x).
# The quality mode's "~" estimate from samples (convert --estimate) is set against the
# size of that single-pass file, per source and as a median.
# Side by side, HandBrake's "Social 8 MB 3 Minutes" preset (handbrake-cli, installed here
# when missing) on the 5-minute source: its size against ours, "Chat attachment 10 MB"
# (code 3202) at 8 MB.
# Usage: bench/size.sh BUILD_DIR (a Release build holding bin/vemaro-cli).
# BENCH_SCALE=0.2 shortens every source and its caps to a fifth, keeping the bit rates
# (the peer's source keeps 5 min unless BENCH_PEER=0 leaves the peer out;
# BENCH_PEER_FRAME=640x360 makes that source smaller to save time on a busy machine). A
# screen recording that hardly changes needs fewer bits than its cap holds: its fill is
# shown, and counts in the median like the others.
set -euo pipefail
build=${1:?usage: bench/size.sh BUILD_DIR}
build=$(cd "$build" && pwd)
cli="$build/bin/vemaro-cli"
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 1; }
work="$build/bench-size"
mkdir -p "$work"
scale=${BENCH_SCALE:-1}
peer=${BENCH_PEER:-1}
code=3003
chat=3202
peerFrame=${BENCH_PEER_FRAME:-1280x720}

if [ "$peer" = 1 ] && ! command -v HandBrakeCLI >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends handbrake-cli >/dev/null
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
length() { python3 -c "import sys; print(max(5, round(float(sys.argv[1]) * float(sys.argv[2]))))" "$1" "$2"; }

sources=()
declare -A caps
add() {  # add KIND SECONDS CAPS... (the picture is $frame)
  local kind=$1 seconds; seconds=$(length "$2" "$scale"); shift 2
  local src="$work/${kind}_${seconds}s.mp4"
  [ "$frame" = 1280x720 ] || src="$work/${kind}_${seconds}s_$frame.mp4"
  sources+=("$src")
  caps[$src]="$*"
  [ -f "$src" ] && return
  local d=$seconds sound="sine=frequency=220:sample_rate=48000:duration=$seconds" video audio
  case $kind in
    noise) video="testsrc2=size=1280x720:rate=30:duration=$d,noise=alls=60:allf=t+u"
           audio="anoisesrc=sample_rate=48000:duration=$d:amplitude=0.3" ;;
    screen) video="smptehdbars=size=1280x720:rate=30:duration=$d,format=yuv420p[desk];testsrc2=size=640x360:rate=30:duration=$d[win];color=c=white:size=20x20:rate=30:duration=$d[ptr];[desk][win]overlay=x=600:y=200[d2];[d2][ptr]overlay=x='mod(t*150,1260)':y='mod(t*70,700)'"
            audio=$sound ;;
    talk) video="gradients=size=1280x720:rate=30:duration=$d:speed=0.005[bg];testsrc2=size=360x420:rate=30:duration=$d[face];[bg][face]overlay=x='460+20*sin(t)':y='200+10*sin(t*1.3)',noise=alls=5:allf=t"
          audio=$sound ;;
  esac
  [ "$frame" = 1280x720 ] || video="$video,scale=$frame"
  ff -f lavfi -i "$video" -f lavfi -i "$audio" -ac 2 -c:v libx264 -preset veryfast -crf 16 -pix_fmt yuv420p \
     -c:a aac -b:a 192k -shortest "$src"
}
frame=1280x720
add noise 10 8MB 10MB
add screen 60 8MB 25MB
add talk 120 10MB 25MB 50MB
add talk 300 8MB 10MB 25MB 50MB

config="$work/config"
mkdir -p "$config"
now() { date +%s.%N; }
convert() {  # convert OUTDIR ARGS... -> wall seconds, with profile ${profile:-$code}
  rm -rf "$1"
  local out=$1 t0; shift
  t0=$(now)
  "$cli" convert --config-dir "$config" -p "${profile:-$code}" -o "$out" --progress none "$@" >/dev/null 2>&1 || true
  python3 -c "import sys; print('%.2f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$t0" "$(now)"
}
first() { find "$1" -type f | head -1; }

results="$work/results.txt"
estimates="$work/estimates.txt"
: > "$results"
: > "$estimates"
echo "Profile $code (MP4 H.264/AAC - 720p), scale $scale, $(nproc) cores"
printf '  %-22s %7s %12s %7s %8s %8s %6s\n' source cap bytes fill size_s one_s ratio
for src in "${sources[@]}"; do
  single=$(convert "$work/out_single" "$src")
  # The quality mode's estimate from samples, against the file the single pass wrote.
  estimate=$("$cli" convert --config-dir "$config" -p $code --estimate --progress json "$src" 2>/dev/null |
             python3 -c "import json, sys; print(json.loads(sys.stdin.readline())['estimate'] or 0)" || echo 0)
  echo "$(basename "$src") $estimate $(stat -c %s "$(first "$work/out_single")")" >> "$estimates"
  for cap in ${caps[$src]}; do
    cap=$(python3 -c "import sys; print('%.2fMB' % (float(sys.argv[1].rstrip('MB')) * float(sys.argv[2])))" "$cap" "$scale")
    wall=$(convert "$work/out_size" --max-size "$cap" "$src")
    file=$(first "$work/out_size")
    bytes=$([ -n "$file" ] && stat -c %s "$file" || echo 0)
    python3 - "$src" "$cap" "$bytes" "$wall" "$single" >>"$results" <<'EOF'
import sys, re
src, cap, size, wall, single = sys.argv[1:]
m = re.match(r'([\d.]+)\s*([KMG]i?B)', cap)
unit = {'KB': 1e3, 'MB': 1e6, 'GB': 1e9, 'KiB': 1024, 'MiB': 2**20, 'GiB': 2**30}[m.group(2)]
limit = float(m.group(1)) * unit
print(src.rsplit('/', 1)[-1], cap, size, int(limit), wall, single)
EOF
    tail -1 "$results" | awk '{printf "  %-22s %7s %12d %6.1f%% %8.2f %8.2f %5.2fx\n", $1, $2, $3, 100*$3/$4, $5, $6, $5/$6}'
  done
done
python3 - "$results" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
over = [r for r in rows if int(r[2]) > int(r[3])]
written = [r for r in rows if int(r[2]) > 0]
fills = [int(r[2]) / int(r[3]) for r in written]
ratios = [float(r[4]) / float(r[5]) for r in written]
print(f"Outputs over their cap: {len(over)} of {len(rows)} ({len(rows) - len(written)} not written)")
if fills:
    print(f"Median fill: {100 * statistics.median(fills):.1f} %   Median wall ratio to one pass: {statistics.median(ratios):.2f}x")
EOF
python3 - "$estimates" <<'EOF'
import statistics, sys
rows = [l.split() for l in open(sys.argv[1]) if l.strip()]
print("Quality mode: the ~ estimate from samples against the single-pass file")
ratios = []
for name, estimate, real in rows:
    ratio = int(estimate) / int(real) if int(real) else 0
    ratios.append(ratio)
    print(f"  {name:22s} ~{int(estimate):>11d} {int(real):>11d} {ratio:5.2f}x")
if ratios:
    print(f"Median estimate / real: {statistics.median(ratios):.2f}x (range {min(ratios):.2f}-{max(ratios):.2f})")
EOF

if [ "$peer" = 1 ]; then
  # The peer's source: always 5 minutes.
  scale=1 frame=$peerFrame
  sources=()
  add talk 300
  long=${sources[0]}
  rm -f "$work/handbrake.mp4"
  t0=$(now)
  # The preset's full name carries its picture ("Social 8 MB 3 Minutes 360p30" in 1.6).
  preset=$(HandBrakeCLI --preset-list 2>&1 | sed -nE 's/^ +(Social 8 MB 3 Minutes.*)$/\1/p' | head -1)
  HandBrakeCLI -i "$long" -o "$work/handbrake.mp4" --preset "${preset:-Social 8 MB 3 Minutes}" >/dev/null 2>&1 || true
  hbwall=$(python3 -c "import sys; print('%.1f' % (float(sys.argv[2]) - float(sys.argv[1])))" "$t0" "$(now)")
  wall=$(profile=$chat convert "$work/out_peer" --max-size 8MB "$long")
  echo "5-minute talking head ($peerFrame) at 8 MB (8000000 bytes):"
  echo "  HandBrake \"$preset\": $(stat -c %s "$work/handbrake.mp4" 2>/dev/null || echo 0) bytes, $hbwall s"
  echo "  vemaro \"Chat attachment 10 MB\" at 8 MB:  $(stat -c %s "$(first "$work/out_peer")" 2>/dev/null || echo 0) bytes, $wall s"
fi
