#!/usr/bin/env bash
# Makes the media fixtures of the tests with the ffmpeg CLI from lavfi sources.
# Usage: make-fixtures.sh OUTDIR (relative or absolute). The set is made once and
# kept: a stamp holding this script's checksum tells whether OUTDIR is up to date.
set -euo pipefail
mkdir -p "${1:?usage: make-fixtures.sh OUTDIR}"
# The folder as an absolute path: the script works inside it and writes the stamp last.
out=$(cd "$1" && pwd)
stamp="$out/.stamp"
sum=$(sha256sum "${BASH_SOURCE[0]}" | cut -d' ' -f1)
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ]; then
  exit 0
fi

ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video() { echo "testsrc2=size=$1:rate=$2:duration=${3:-2}"; }
tone() { echo "sine=frequency=${3:-440}:sample_rate=$1:duration=${2:-2}"; }

cd "$out"
# Video with sound, several containers and codecs.
ff -f lavfi -i "$(video 320x240 25)" -f lavfi -i "$(tone 44100)" -ac 2 \
   -c:v mpeg4 -q:v 5 -c:a aac -b:a 96k -shortest mpeg4_aac.mp4
ff -f lavfi -i "$(video 640x360 30)" -f lavfi -i "$(tone 48000)" -ac 2 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -shortest h264_aac.mp4
ff -f lavfi -i "$(video 352x288 25)" -f lavfi -i "$(tone 22050)" -ac 1 \
   -c:v mpeg4 -vtag XVID -q:v 5 -c:a libmp3lame -b:a 64k -shortest xvid_mp3.avi
ff -f lavfi -i "$(video 720x576 25)" -f lavfi -i "$(tone 48000)" -ac 2 \
   -c:v mpeg2video -b:v 2M -c:a mp2 -b:a 192k -shortest -f mpeg mpeg2_mp2.mpg
ff -f lavfi -i "$(video 320x180 24)" -f lavfi -i "$(tone 48000)" -ac 2 \
   -c:v libvpx -b:v 300k -deadline realtime -c:a libvorbis -shortest vp8_vorbis.webm
ff -f lavfi -i "$(video 426x240 30000/1001)" -f lavfi -i "$(tone 32000)" -ac 2 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p10le -c:a aac -shortest h264_10bit.mkv
ff -f lavfi -i "$(video 640x360 25)" -f lavfi -i "$(tone 48000)" -ac 2 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest -f mpegts h264_aac.ts
# Odd frame size, video only, a source that skips frames.
ff -f lavfi -i "$(video 177x99 25)" -f lavfi -i "$(tone 44100)" -ac 1 \
   -c:v ffv1 -c:a pcm_s16le -shortest odd_size.mkv
ff -f lavfi -i "$(video 320x240 15)" -an -c:v libx264 -preset ultrafast -pix_fmt yuv420p video_only.mp4
ff -f lavfi -i "$(video 320x240 25)" -vf "select='not(eq(mod(n\,5)\,2))'" -fps_mode vfr \
   -c:v mpeg4 -q:v 5 -an vfr_skips.mkv
# Audio only.
ff -f lavfi -i "$(tone 44100 2 440)" -ac 2 -c:a libmp3lame -b:a 128k audio_only.mp3
ff -f lavfi -i "$(tone 8000 2 300)" -ac 1 -c:a pcm_s16le audio_only.wav
ff -f lavfi -i "$(tone 48000 2 660)" -ac 2 -c:a libvorbis audio_only.ogg
# A name with non-ASCII letters, spaces and quotes.
cp mpeg4_aac.mp4 "Ünïcødé clip 'quoted' \"double\".mp4"
# Damaged and empty files.
: > empty.mp4
head -c 65536 /dev/urandom > random.avi
size=$(stat -c %s h264_aac.mp4)
head -c $((size * 2 / 5)) h264_aac.mp4 > truncated.mp4
size=$(stat -c %s h264_aac.ts)
head -c $((size / 2)) h264_aac.ts > truncated.ts

# Transport stream whose time stamps jump by 60 s half-way (two joined recordings).
ff -f lavfi -i "$(video 160x120 25 1)" -f lavfi -i "$(tone 44100 1)" -c:v mpeg2video -c:a mp2 -f mpegts jump_a.ts
ff -f lavfi -i "$(video 160x120 25 1)" -f lavfi -i "$(tone 44100 1)" -c:v mpeg2video -c:a mp2 \
   -output_ts_offset 60 -f mpegts jump_b.ts
cat jump_a.ts jump_b.ts > ts_jump.ts && rm jump_a.ts jump_b.ts

# Video with a text subtitle track.
printf '1\n00:00:00,200 --> 00:00:01,000\nHello\n\n2\n00:00:01,100 --> 00:00:01,800\nWorld\n' > subs.srt
ff -f lavfi -i "$(video 160x120 25)" -i subs.srt -c:v mpeg4 -c:s srt subtitles.mkv && rm subs.srt

# Today's sources, small: a wide 720p clip, a phone clip stored sideways (turned upright
# by its display matrix), 5.1 sound, and HDR10 (10-bit H.265, PQ, BT.2020).
ff -f lavfi -i "$(video 1280x720 25 1)" -f lavfi -i "$(tone 48000 1)" -ac 2 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 96k -shortest wide_720p.mp4
ff -f lavfi -i "$(video 640x360 30 1)" -f lavfi -i "$(tone 48000 1)" -ac 2 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest sideways.mp4
ff -i sideways.mp4 -c copy -metadata:s:v:0 rotate=90 portrait_rotated.mp4 && rm sideways.mp4
ff -f lavfi -i "$(video 320x180 50 1)" -f lavfi -i "$(tone 48000 1)" -ac 6 \
   -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest surround_50fps.mkv
ff -f lavfi -i "$(video 178x100 25 1)" -f lavfi -i "$(tone 44100 1)" -vf scale=177:99,setsar=1 -ac 2 \
   -c:v ffv1 -pix_fmt yuv420p -c:a pcm_s16le -shortest odd_177x99.mkv
ff -f lavfi -i "$(video 320x180 25 1)" -c:v libx265 -preset ultrafast -pix_fmt yuv420p10le \
   -x265-params log-level=error -color_primaries bt2020 -color_trc smpte2084 -colorspace bt2020nc hdr10.mkv

# For size targets: noise, which hardly compresses, and a still picture slowly panned
# across, which compresses well; 3 seconds each, with sound.
ff -f lavfi -i "nullsrc=size=320x240:rate=25:duration=3,geq=lum='random(1)*255':cb=128:cr=128" \
   -f lavfi -i "anoisesrc=sample_rate=48000:duration=3" -ac 2 \
   -c:v libx264 -preset ultrafast -crf 0 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest noise.mp4
ff -f lavfi -i "mandelbrot=size=1280x720:rate=25,trim=end_frame=1,loop=loop=74:size=1,setpts=N/25/TB,crop=640:360:n*2:n" \
   -f lavfi -i "$(tone 48000 3 330)" -ac 2 \
   -c:v libx264 -preset ultrafast -crf 10 -pix_fmt yuv420p -c:a aac -shortest still_pan.mp4
# For estimates from samples: 12 seconds whose second half is much harder to compress
# than its first.
ff -f lavfi -i "$(video 320x180 25 6)" -f lavfi -i "mandelbrot=size=320x180:rate=25,trim=duration=6" \
   -f lavfi -i "$(tone 48000 12)" -filter_complex "[0:v][1:v]concat=n=2:v=1:a=0[v]" -map "[v]" -map 2:a -ac 2 \
   -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 96k -shortest scenes_12s.mp4

echo "$sum" > "$stamp"
