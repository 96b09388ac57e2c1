# bash completion for tickvane(1)
_tickvane() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}
  # bash splits "--url=x" into "--url" "=" "x": complete the value of such an option too.
  if [[ $cur == = ]]; then
    cur="" prev=${COMP_WORDS[COMP_CWORD-1]}
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD-2]}
  fi

  case $prev in
    --protocol)
      mapfile -t COMPREPLY < <(compgen -W "ws quic" -- "$cur")
      return ;;
    --theme)
      mapfile -t COMPREPLY < <(compgen -W "auto dark light" -- "$cur")
      return ;;
    --url)
      mapfile -t COMPREPLY < <(compgen -W "wss:// ws://" -- "$cur")
      compopt -o nospace 2>/dev/null
      return ;;
    --quic-url)
      mapfile -t COMPREPLY < <(compgen -W "quic://" -- "$cur")
      compopt -o nospace 2>/dev/null
      return ;;
    --api-key-file | --ca-file)
      compopt -o default 2>/dev/null
      COMPREPLY=()  # a file name
      return ;;
    --max-rows | --api-key | --filter | --watch)
      COMPREPLY=()  # a number, a secret or a line of one's own: nothing to offer
      return ;;
  esac

  # Each option may be given once: offer only those not on the line yet.
  local opt word offered=()
  for opt in --url --max-rows --protocol --quic-url --api-key --api-key-file --ca-file --filter \
             --watch --theme --alert --help --version; do
    for word in "${COMP_WORDS[@]:1:COMP_CWORD-1}"; do
      [[ $word == "$opt" || $word == "$opt="* ]] && continue 2
    done
    offered+=("$opt")
  done
  mapfile -t COMPREPLY < <(compgen -W "${offered[*]}" -- "$cur")
}
complete -F _tickvane tickvane
