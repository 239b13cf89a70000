#!/usr/bin/env bash
# Writes a help2man include file with a COMMANDS section: the --help of every command
# of vemaro-cli, as the program prints it, so the manual page lists each command's
# options. Usage: cli-commands-h2m.sh VEMARO_CLI OUTPUT
set -euo pipefail
program=$1
output=$2
# roff: a backslash is written \e, a minus \-, and a line may not begin with . or '.
roff() { sed -e 's/\\/\\e/g' -e 's/-/\\-/g' -e "s/^[.']/\\\\\&&/"; }
{
  echo "[COMMANDS]"
  "$program" --help | sed -n '/^Subcommands:/,/^$/p' | sed -nE 's/^ {2,}([a-z][a-z0-9-]*)( .*)?$/\1/p' |
    while read -r command; do
      echo ".SS \"vemaro-cli $command\""
      echo ".nf"
      "$program" "$command" --help | roff
      echo ".fi"
    done
} > "$output.part"
mv "$output.part" "$output"
