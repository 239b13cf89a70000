#!/usr/bin/env bash
# Runs the benchmarks of a build folder made with -DVEMARO_BENCH=ON.
# Usage: bench/run.sh BUILD_DIR
#
# Transcode comparison: the same job (a 1080p H.264/AAC source to 320x240
# letterboxed MPEG-4/AAC in the "ipod" muxer, the iPod profile's settings) through
# `vemaro-cli transcode` and through the ffmpeg CLI: with every core on both sides
# (the engine's automatic threads against the CLI's default threading), and with one
# thread (threads=1 against -threads 1 -filter_threads 1 on both sides of -i). Prints
# wall-time ratios (hyperfine means) and peak-memory ratios (the largest resident set
# of GNU time over several runs).
# Batch comparison: four such files through `vemaro-cli convert -p 0` (the iPod
# profile) with -j 1 (automatic threads) against the same ffmpeg commands one after
# the other with default threading, and with -j 2 against them two at a time with
# -threads 1 (GNU parallel -j 2).
# Then every Google Benchmark program of BUILD_DIR/bin (bench_*) runs.
set -euo pipefail
build=${1:?usage: bench/run.sh BUILD_DIR}
build=$(cd "$build" && pwd)
cli="$build/bin/vemaro-cli"
[ -x "$cli" ] || { echo "missing $cli (configure with -DVEMARO_BENCH=ON and build)" >&2; exit 1; }
work="$build/bench-work"
mkdir -p "$work"
runs=${BENCH_RUNS:-5}
seconds=${BENCH_SECONDS:-20}  # the length the speed targets are set for

src="$work/source_1080p_${seconds}s.mp4"
if [ ! -f "$src" ]; then
  echo "Making the 1080p source ($seconds s)..."
  ffmpeg -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "testsrc2=size=1920x1080:rate=25:duration=$seconds" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 \
    -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 8M -c:a aac -b:a 192k -shortest "$src"
fi

chain="scale=320:180,pad=320:240:0:30"
vemaro_cmd=("$cli" transcode "$src" "$work/vemaro.m4v" f=ipod vcodec=mpeg4 s=320x240 b=768000 "vf=$chain"
            acodec=aac ab=128000 ar=44100 ac=2)
vemaro_single=("${vemaro_cmd[@]}" threads=1)
ff_common=(-vf "$chain" -c:v mpeg4 -b:v 768000 -c:a aac -b:a 128000 -ar 44100 -ac 2 -f ipod)
ff_single=(ffmpeg -nostdin -hide_banner -loglevel error -y -threads 1 -filter_threads 1 -i "$src"
           -threads 1 -filter_threads 1 "${ff_common[@]}" "$work/ffmpeg1.m4v")
ff_default=(ffmpeg -nostdin -hide_banner -loglevel error -y -i "$src" "${ff_common[@]}" "$work/ffmpegN.m4v")

quote() { local out="" a; for a in "$@"; do out+=" $(printf '%q' "$a")"; done; echo "${out# }"; }

# Mean wall time in seconds of a command line (one shell string) over $runs runs.
wall_line() {
  local json="$work/hyperfine.json"
  hyperfine --warmup 1 --runs "$runs" --style none --export-json "$json" "$1 >/dev/null 2>&1" >/dev/null
  python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$json"
}
wall() { wall_line "$(quote "$@")"; }
# Largest peak resident set (KiB) of a command over 3 runs.
peak() {
  local best=0 i kb
  for i in 1 2 3; do
    /usr/bin/time -f '%M' -o "$work/time.txt" "$@" >/dev/null 2>&1
    kb=$(tail -1 "$work/time.txt")
    [ "$kb" -gt "$best" ] && best=$kb
  done
  echo "$best"
}
ratio() { python3 -c "import sys; print('%.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$1" "$2"; }

echo "Transcode: 1080p H.264/AAC ${seconds}s -> 320x240 letterboxed MPEG-4/AAC (ipod), $runs runs each, $(nproc) cores"
"${vemaro_cmd[@]}" >/dev/null 2>&1 || { echo "vemaro-cli transcode failed:" >&2; "${vemaro_cmd[@]}" >&2 || true; exit 1; }
t_vemaro=$(wall "${vemaro_cmd[@]}")
t_vsingle=$(wall "${vemaro_single[@]}")
t_single=$(wall "${ff_single[@]}")
t_default=$(wall "${ff_default[@]}")
m_vemaro=$(peak "${vemaro_cmd[@]}")
m_default=$(peak "${ff_default[@]}")
printf '  %-40s %8.3f s  %8d KiB\n' "vemaro-cli transcode (automatic threads)" "$t_vemaro" "$m_vemaro"
printf '  %-40s %8.3f s\n' "vemaro-cli transcode threads=1" "$t_vsingle"
printf '  %-40s %8.3f s  %8d KiB\n' "ffmpeg (default threading)" "$t_default" "$m_default"
printf '  %-40s %8.3f s\n' "ffmpeg -threads 1 -filter_threads 1" "$t_single"
echo "  wall-time ratio, automatic vs default ffmpeg:     $(ratio "$t_vemaro" "$t_default")  (target <= 1.00)"
echo "  wall-time ratio, threads=1 vs ffmpeg -threads 1:  $(ratio "$t_vsingle" "$t_single")  (target <= 1.05)"
echo "  peak-memory ratio vs default ffmpeg:              $(ratio "$m_vemaro" "$m_default")  (target <= 1.30)"

# Four files of a batch: the same source under four names.
batch="$work/batch"
rm -rf "$batch" && mkdir -p "$batch/in" "$batch/config" "$batch/vemaro" "$batch/ffmpeg"
for i in 1 2 3 4; do ln -s "$src" "$batch/in/clip$i.mp4"; done
convert_cmd() { echo "$(quote "$cli" convert --config-dir "$batch/config" -p 0 -o "$batch/vemaro" --progress none -j "$1") $batch/in/*.mp4"; }
ff_file() {  # ffmpeg command for one file ($1) with extra thread options ($2...)
  local f=$1; shift
  quote ffmpeg -nostdin -hide_banner -loglevel error -y "$@" -i "$f" "$@" "${ff_common[@]}" \
    "$batch/ffmpeg/$(basename "$f" .mp4).m4v"
}
sequential=""
for f in "$batch"/in/*.mp4; do sequential+="$(ff_file "$f"); "; done
two_at_once="parallel -j 2 ::: $(for f in "$batch"/in/*.mp4; do printf '%q ' "$(ff_file "$f" -threads 1 -filter_threads 1)"; done)"
echo
echo "Batch: four such files, $runs runs each"
t_conv1=$(wall_line "$(convert_cmd 1)")
t_seq=$(wall_line "$sequential")
t_conv2=$(wall_line "$(convert_cmd 2)")
t_par=$(wall_line "$two_at_once")
printf '  %-40s %8.3f s\n' "vemaro-cli convert -j 1" "$t_conv1" "ffmpeg one after the other" "$t_seq" \
  "vemaro-cli convert -j 2" "$t_conv2" "parallel -j 2 ffmpeg -threads 1" "$t_par"
echo "  wall-time ratio, convert -j 1 vs sequential ffmpeg:  $(ratio "$t_conv1" "$t_seq")  (target <= 1.00)"
echo "  wall-time ratio, convert -j 2 vs parallel -j 2:      $(ratio "$t_conv2" "$t_par")  (target <= 0.95)"

shopt -s nullglob
for b in "$build"/bin/bench_*; do
  [ -x "$b" ] || continue
  echo
  echo "== $(basename "$b")"
  "$b" --benchmark_min_time=0.5
done

# Frame hook cost: the transcode job above through the converter component, once
# without a hook and once with a hook that hands picture adjustments (the colour pass;
# then also the exposure pass) to the converter as a row pass for every decoded 1080p
# frame, as the front end does for a job without watermarks; then with the hook
# painting them on the whole bitmap, as for a frame with a watermark.
hook="$build/bin/hook_convert"
if [ -x "$hook" ]; then
  echo
  echo "Frame hook: the same job through the converter, with and without adjustments, $runs runs each"
  "$hook" --hook "$src" "$work/hook.m4v" >/dev/null 2>&1 || { echo "hook_convert failed" >&2; exit 1; }
  t_plain=$(wall "$hook" "$src" "$work/plain.m4v")
  t_hook=$(wall "$hook" --hook "$src" "$work/hook.m4v")
  t_hook2=$(wall "$hook" --hook --exposure "$src" "$work/hook2.m4v")
  t_hook3=$(wall "$hook" --hook --portable "$src" "$work/hook3.m4v")
  t_hook4=$(wall "$hook" --hook --bitmap "$src" "$work/hook4.m4v")
  printf '  %-36s %8.3f s\n' "no hook" "$t_plain" "colour pass" "$t_hook" "colour + exposure" "$t_hook2" \
    "colour pass, portable kernels" "$t_hook3" "colour pass on the bitmap" "$t_hook4"
  echo "  wall-time ratio with the hook (colour):            $(ratio "$t_hook" "$t_plain")  (target <= 1.15)"
  echo "  wall-time ratio with the hook (colour + exposure): $(ratio "$t_hook2" "$t_plain")"
  echo "  wall-time ratio with the hook (colour, portable):  $(ratio "$t_hook3" "$t_plain")"
  echo "  wall-time ratio with the hook (colour, bitmap):    $(ratio "$t_hook4" "$t_plain")"
fi

# The player: A/V sync, real time, CPU against ffplay and seeking.
echo
bash "$(dirname "$0")/player.sh" "$build"

# Today's profiles against HandBrake and the ffmpeg CLI.
bash "$(dirname "$0")/modern.sh" "$build"
