#!/usr/bin/env bash
# The bash completion of vemaro-cli, called as bash calls it (COMP_WORDS, COMP_CWORD)
# for the program in the build folder: commands, each command's options, the profile
# codes of `vemaro-cli profiles`, the words of the options that take a few, folders
# and files. Usage: completion-test.sh SOURCE_DIR BIN_DIR
set -uo pipefail
source "$1/packaging/vemaro-cli.bash"
cli=$(realpath "$2")/vemaro-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/clips" && touch "$work/clips/a.mp4" "$work/clips/b.avi" "$work/cliché.mkv"

failures=0
# expect WANTED WORD...: the completions of the words (the last is being typed).
expect() {
  local wanted=$1
  shift
  COMP_WORDS=("$@")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  _vemaro_cli
  local got
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ')
  got=${got% }
  if [ "$got" != "$wanted" ]; then
    echo "FAIL: ${COMP_WORDS[*]}: wanted [$wanted], got [$got]"
    failures=$((failures + 1))
  fi
}

expect "convert help play probe profiles transcode" "$cli" ""
expect "play probe profiles" "$cli" "p"
expect "--help --version" "$cli" "--"
expect "--profile --progress" "$cli" convert --pro
expect "--no-audio" "$cli" play --no
expect "-i" "$cli" transcode -y -i
expect "auto bar json none" "$cli" convert --progress ""
expect "full lbox pan" "$cli" convert -p 2702 --zoom ""
expect "number refuse" "$cli" convert --if-exists ""
expect "-14 -16 -23" "$cli" convert --loudnorm ""
expect "--subs" "$cli" convert --su
# Profile codes are the program's own list.
codes=$("$cli" profiles | cut -f1 | grep '^27' | sort | tr '\n' ' ')
expect "${codes% }" "$cli" convert -p 27
all=$("$cli" profiles | cut -f1 | sort | tr '\n' ' ')
expect "${all% }" "$cli" convert --profile ""
# Folders after a folder option, files (a name with a non-ASCII letter too) elsewhere.
cd "$work"
expect "clips" "$cli" convert -o ""
expect "clips/a.mp4 clips/b.avi" "$cli" convert -p 2702 clips/
expect "cliché.mkv clips" "$cli" probe cli

[ "$failures" -eq 0 ] && echo "all completions as expected"
exit "$failures"
