# bash completion for vemaro-cli: its commands, the options of each command (read from
# the program's own --help, so they follow the program it completes for), the profile
# codes of `vemaro-cli profiles` after -p/--profile, the words of the options that take
# one of a few, folders after the folder options, and file names elsewhere.

# The option names in the help of "$@" (the program, then the command, if any).
_vemaro_cli_options() {
  "$@" --help 2>/dev/null | sed -nE 's/^ {2,}(-[^ ]*).*/\1/p' | tr ',' '\n'
}

# The command names in the program's help.
_vemaro_cli_commands() {
  "$1" --help 2>/dev/null | sed -n '/^Subcommands:/,/^$/p' | sed -nE 's/^ {2,}([a-z][a-z0-9-]*)( .*)?$/\1/p'
}

_vemaro_cli() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  # The copy being completed for (a build's or an installed one), else the one on PATH.
  local program=${COMP_WORDS[0]}
  program=${program/#\~/$HOME}
  command -v -- "$program" >/dev/null 2>&1 || program=vemaro-cli
  COMPREPLY=()

  local command="" i
  for ((i = 1; i < COMP_CWORD; i++)); do
    if [[ ${COMP_WORDS[i]} != -* ]]; then
      command=${COMP_WORDS[i]}
      break
    fi
  done

  if [[ -z $command ]]; then
    if [[ $cur == -* ]]; then
      mapfile -t COMPREPLY < <(compgen -W "$(_vemaro_cli_options "$program")" -- "$cur")
    else
      mapfile -t COMPREPLY < <(compgen -W "$(_vemaro_cli_commands "$program") help" -- "$cur")
    fi
    return 0
  fi

  case $prev in
    -p | --profile)
      mapfile -t COMPREPLY < <(compgen -W "$("$program" profiles 2>/dev/null | cut -f1)" -- "$cur")
      return 0
      ;;
    --progress)
      mapfile -t COMPREPLY < <(compgen -W "auto bar json none" -- "$cur")
      return 0
      ;;
    --zoom)
      mapfile -t COMPREPLY < <(compgen -W "full lbox pan" -- "$cur")
      return 0
      ;;
    --if-exists)
      mapfile -t COMPREPLY < <(compgen -W "refuse number" -- "$cur")
      return 0
      ;;
    --subs)
      mapfile -t COMPREPLY < <(compgen -W "keep none forced burn: file:" -- "$cur")
      return 0
      ;;
    --loudnorm)
      mapfile -t COMPREPLY < <(compgen -W "-14 -16 -23" -- "$cur")
      return 0
      ;;
    -o | --output-dir | --config-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return 0
      ;;
  esac

  if [[ $cur == -* ]]; then
    mapfile -t COMPREPLY < <(compgen -W "$(_vemaro_cli_options "$program" "$command")" -- "$cur")
    return 0
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -f -- "$cur")
  return 0
}

complete -F _vemaro_cli vemaro-cli
