# bash completion for vornix: its options, and file names where one is due.
_vornix() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  case $prev in
    --files-from | --svg)
      COMPREPLY=($(compgen -f -- "$cur"))
      return
      ;;
  esac
  if [[ $cur == -* ]]; then
    COMPREPLY=($(compgen -W '--help --json --json-lines --no-clock --legacy --legacy-clock --fine-clock --features
                              --processors --svg --prometheus --replay --files-from --null --dump --about --version' -- "$cur"))
    return
  fi
  # Dumps to replay: any file name, wherever it stands.
  local word
  for word in "${COMP_WORDS[@]}"; do
    if [[ $word == --replay || $word == --replay=* ]]; then
      COMPREPLY=($(compgen -f -- "$cur"))
      return
    fi
  done
}
complete -o filenames -o bashdefault -F _vornix vornix
