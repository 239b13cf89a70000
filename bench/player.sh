#!/usr/bin/env bash
# Player benchmarks over generated clips, with the dummy sound driver.
# Usage: bench/player.sh BUILD_DIR
#
#   A/V sync   a 20 s clip with a white flash and a beep at every whole second:
#              `vemaro-cli play --stats` (largest and mean |picture time - sound clock|)
#   real time  a 20 s 1080p30 H.264/AAC clip: wall time and dropped pictures
#   cost       CPU time (user + system) of that play against `ffplay -autoexit` on the
#              same file with the dummy SDL drivers, side by side
#   seek       key-frame and exact seeks of the paused player until the picture shows,
#              on a 10-minute file and on a 20 s 1080p H.264 file (player_seek); both
#              have a key frame every 10 s
set -euo pipefail
build=${1:?usage: bench/player.sh BUILD_DIR}
build=$(cd "$build" && pwd)
cli="$build/bin/vemaro-cli"
[ -x "$cli" ] || { echo "missing $cli" >&2; exit 1; }
work="$build/bench-work"
mkdir -p "$work"
export SDL_AUDIODRIVER=dummy
ff=(ffmpeg -nostdin -hide_banner -loglevel error -y)

flash="$work/flash_beep_20s.mp4"
[ -f "$flash" ] || "${ff[@]}" \
  -f lavfi -i "color=c=black:s=640x360:r=30:d=20,geq=lum='if(lt(mod(T\,1)\,0.034)\,235\,16)':cb=128:cr=128" \
  -f lavfi -i "sine=f=1000:r=48000:d=20,volume='if(lt(mod(t\,1)\,0.1)\,1\,0)':eval=frame" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest "$flash"
hd="$work/play_1080p30_20s.mp4"
[ -f "$hd" ] || "${ff[@]}" \
  -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=20" \
  -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=20" -ac 2 \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -b:v 8M -c:a aac -b:a 192k -shortest "$hd"

echo "Player A/V sync: 20 s flash/beep clip (target: avdiff_max_ms <= 40 after the first second, dropped=0)"
echo "  $("$cli" play --stats "$flash")"

# CPU seconds (user + system) and wall seconds of a command, from GNU time.
cpu() {
  /usr/bin/time -f '%U %S %e' -o "$work/time.txt" "$@" >"$work/out.txt" 2>/dev/null
  awk '{ printf "%.2f %.2f\n", $1 + $2, $3 }' "$work/time.txt"
}
echo "Player real time and cost: 20 s 1080p30 H.264/AAC"
read -r c_vemaro w_vemaro < <(cpu "$cli" play --stats "$hd")
stats=$(cat "$work/out.txt")
read -r c_ffplay w_ffplay < <(SDL_VIDEODRIVER=dummy cpu ffplay -hide_banner -loglevel error -autoexit "$hd")
echo "  vemaro-cli play: $stats"
printf '  %-18s cpu %6.2f s  wall %6.2f s\n' "vemaro-cli play" "$c_vemaro" "$w_vemaro" "ffplay -autoexit" "$c_ffplay" "$w_ffplay"
echo "  CPU ratio vs ffplay: $(python3 -c "import sys; print('%.3f' % (float(sys.argv[1]) / float(sys.argv[2])))" "$c_vemaro" "$c_ffplay")  (target <= 1.20; wall target 20 +- 0.5 s)"

# SDL's dummy sound device takes its samples a few per cent slower than the wall
# clock (its sleeps overshoot), and the pictures follow the sound: the pace without
# a sound device shows the player's own real-time behaviour.
echo "  without sound:   $("$cli" play --stats --no-audio "$hd")"

seek="$build/bin/player_seek"
if [ -x "$seek" ]; then
  long="$work/seek_10min.mp4"
  [ -f "$long" ] || "${ff[@]}" -f lavfi -i "testsrc2=size=640x360:rate=25:duration=600" \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=600" -ac 2 \
    -c:v libx264 -preset ultrafast -g 250 -pix_fmt yuv420p -c:a aac -shortest "$long"
  echo "Player seek: 10-minute file, key frame every 10 s (target: < 0.3 s per seek)"
  "$seek" "$long" 10000000 || true
  gop10="$work/seek_1080p30_gop10.mp4"
  [ -f "$gop10" ] || "${ff[@]}" -f lavfi -i "testsrc2=size=1920x1080:rate=30:duration=20" \
    -c:v libx264 -preset veryfast -g 300 -keyint_min 300 -sc_threshold 0 -pix_fmt yuv420p -b:v 8M "$gop10"
  echo "Player seek: 20 s 1080p30 H.264, key frames at 0 s and 10 s (target: exact picture shown < 0.3 s)"
  "$seek" "$gop10" 10000000 || true
fi
