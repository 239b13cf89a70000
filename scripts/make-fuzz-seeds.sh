#!/usr/bin/env bash
# Makes the fuzz targets' seed corpus in fuzz/corpus/: the media fixtures' kinds of
# file at a tiny size (a few frames of 32x24 pictures, a tenth of a second of sound),
# the profile file's sections, option lines, command lines and a job list. Run once
# when a kind is added; the results are kept in the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$root/fuzz/corpus
ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
video="testsrc2=size=32x24:rate=10:duration=0.3"
tone="sine=frequency=440:sample_rate=8000:duration=0.3"

media=$corpus/media_open
mkdir -p "$media"
cd "$media"
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg4 -c:a aac -b:a 16k -shortest mpeg4_aac.mp4
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -b:a 16k -shortest h264_aac.mkv
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v mpeg4 -vtag XVID -c:a libmp3lame -b:a 16k -ar 8000 -shortest xvid_mp3.avi
ff -f lavfi -i "testsrc2=size=32x32:rate=25:duration=0.2" -f lavfi -i "sine=sample_rate=48000:duration=0.2" -c:v mpeg2video -c:a mp2 -shortest -f mpeg mpeg2_mp2.mpg
ff -f lavfi -i "$video" -f lavfi -i "sine=sample_rate=48000:duration=0.3" -c:v libvpx -b:v 20k -c:a libvorbis -shortest vp8_vorbis.webm
ff -f lavfi -i "$video" -f lavfi -i "sine=sample_rate=48000:duration=0.3" -c:v libx264 -preset ultrafast -c:a aac -b:a 16k -shortest -f mpegts h264_aac.ts
ff -f lavfi -i "$video" -f lavfi -i "$tone" -c:v ffv1 -c:a pcm_s16le -shortest odd.mkv
ff -f lavfi -i "$video" -an -c:v flv1 video_only.flv
ff -f lavfi -i "$video" -an -c:v mjpeg -q:v 20 mjpeg.mov
ff -f lavfi -i "$video" -an gif.gif
ff -f lavfi -i "$tone" -c:a libmp3lame -b:a 8k audio_only.mp3
ff -f lavfi -i "$tone" -c:a pcm_s16le audio_only.wav
ff -f lavfi -i "sine=sample_rate=8000:duration=0.3" -c:a libvorbis audio_only.ogg
printf '1\n00:00:00,000 --> 00:00:00,200\nHi\n\n' > subs.srt
ff -f lavfi -i "$video" -i subs.srt -c:v mpeg4 -c:s srt subtitles.mkv && rm subs.srt

ini=$corpus/ini_files
mkdir -p "$ini"
# A few of the delivered profile file's sections, and a settings file.
awk '/^\[formatInfo(2702|205|2804)\]/{keep=1} /^\[/{if(!/^\[formatInfo(2702|205|2804)\]/)keep=0} keep' \
  "$root/data/vemaroaviformat.ini" > "$ini/profiles.ini"
printf '[settings]\nOutPutDir=/tmp/out\nFormatCode=2702\nFormatName=MPEG-4 Video (*.mp4)\npriority=2\nvolume=300\nkeepJobList=1\n[formatInfo2702]\nparaVideoSize=320x240\niVideoSize=3\nparaZoom=pan\n' > "$ini/settings.ini"
{ cat "$ini/settings.ini"; printf '\0'; cat "$ini/profiles.ini"; } > "$ini/both.ini"

options=$corpus/option_lines
mkdir -p "$options"
printf 'vcodec=mpeg4\ns=320x240\nb=768000\nacodec=aac\nab=128000\nar=44100\nac=2\n' > "$options/basic.txt"
printf 'target=pal-dvd\naspect=16:9\n' > "$options/target.txt"
printf 'vcodec=libx264\nvpre=fast\ncrf=23\nx264opts=keyint=25\ng=25\nbf=2\n' > "$options/preset.txt"
printf 'ss=00:00:01.5\nt=3\nitsoffset=-0.5\nmap=0.0:0.0\nmetadata=title=x\nr=30000/1001\nvf=scale=160:120,pad=160:140:0:10\n' > "$options/times.txt"
printf 'croptop=8<CRLF>padbottom=4<CRLF>vn=1<CRLF>an=1<CRLF>newaudio=1\n' > "$options/crlf.txt"

cli=$corpus/command_line
mkdir -p "$cli"
printf 'convert\0-p\0002702\0-o\0/tmp/out\0--set\0paraVideoSize=160x120\0--start\0000.5\0--length\0001\0--crop\0001,2,3,4\0a.mp4' > "$cli/convert.bin"
printf 'convert\0--text\0Hi\0--text-pos\00010,20\0--text-font\0DejaVu Sans,30\0--text-color\0#FF0000\0--image\0i.bmp\0--image-time\0002,5\0a.mp4' > "$cli/watermarks.bin"
printf 'transcode\0-y\0in.mp4\0out.mkv\0vcodec=mpeg4\0t=3' > "$cli/transcode.bin"
printf 'probe\0a.mp4\0--\0-b.mp4' > "$cli/probe.bin"
printf 'profiles' > "$cli/profiles.bin"

state=$corpus/job_list_state
mkdir -p "$state"
cat > "$state/joblist.json" <<'JSON'
{"format": "vemaro job list", "version": 1, "running": true, "jobs": [
 {"checked": true, "state": "converting", "output": "/out/a_(new).mp4", "outputCreated": true, "reason": "",
  "record": {"selectionIndex": 0, "sourceFile": "/v/a.mp4", "destinationFile": "/out/a_(new)_ipod.mp4",
   "durationSeconds": 12, "trimStart": 1500000, "trimLength": 0, "zoomMode": "lbox", "cropTop": 2, "cropLeft": 0,
   "cropBottom": 2, "cropRight": 0, "previewCropUp": 1, "previewCropLeft": 0, "previewCropDown": 1,
   "previewCropRight": 0, "brightness": 255, "contrast": 0, "saturation": 255, "exposure": 0,
   "processText": true, "processImage": false, "watermarks": [
    {"kind": 0, "text": "Hi", "textLeft": 1, "textTop": 2, "textWidth": 30, "textHeight": 20, "textAlpha": 125,
     "backColor": 32768, "hasBackColor": 1, "imageFile": {"hex": "2f6c6f676fff2e626d70"}, "imageLeft": 0,
     "imageTop": 0, "imageWidth": 0, "imageHeight": 0, "imageAlpha": 125, "startSec": 0, "endSec": 5,
     "font": {"name": "DejaVu Sans", "size": 26, "bold": false, "italic": true, "underline": false,
      "strikeOut": false, "color": 2147483652}}]}},
 {"checked": false, "state": "failed", "output": "", "outputCreated": false, "reason": "No space left on device (/out)",
  "record": {"selectionIndex": 1, "sourceFile": "/v/b.mkv", "destinationFile": "", "durationSeconds": 0,
   "trimStart": 0, "trimLength": 0, "zoomMode": "pan", "cropTop": 0, "cropLeft": 0, "cropBottom": 0, "cropRight": 0,
   "previewCropUp": 0, "previewCropLeft": 0, "previewCropDown": 0, "previewCropRight": 0, "brightness": 100,
   "contrast": -20, "saturation": 300, "exposure": 7, "processText": false, "processImage": false, "watermarks": []}}
]}
JSON
