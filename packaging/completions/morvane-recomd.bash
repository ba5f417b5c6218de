# bash completion for morvane-recomd

_morvane_recomd() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-}
    # bash splits "--corpus=words.txt" at the "=": complete the value of the option before it.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]:-}
    fi
    case $prev in
    --corpus | --cache)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --listen)
        mapfile -t COMPREPLY < <(compgen -W '127.0.0.1:8765 [::1]:8765' -- "$cur")
        return
        ;;
    --upstream | --proxy)
        compopt -o nospace 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -W 'http:// https://' -- "$cur")
        return
        ;;
    --limit | --threads | --max-connections | --header-timeout | --idle-timeout | --upstream-timeout | \
        --upstream-pause | --upstream-queue | --cache-days)
        return
        ;;
    esac
    mapfile -t COMPREPLY < <(compgen -W '--listen --corpus --limit --threads --max-connections --header-timeout
        --idle-timeout --quiet --upstream --proxy --upstream-timeout --upstream-pause --upstream-queue --cache
        --no-cache --cache-days --help -h --version' -- "$cur")
}
complete -F _morvane_recomd morvane-recomd
