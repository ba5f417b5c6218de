# bash completion for morvane-mine

_morvane_mine() {
    local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]:-}
    # bash splits "--area=北京" at the "=": complete the value of the option before it.
    if [[ $cur == = ]]; then
        cur=
    elif [[ $prev == = ]]; then
        prev=${COMP_WORDS[COMP_CWORD - 2]:-}
    fi
    case $prev in
    --output | --expand | --expand-prefix)
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        return
        ;;
    --format)
        mapfile -t COMPREPLY < <(compgen -W 'txt csv jsonl' -- "$cur")
        return
        ;;
    --area)
        mapfile -t COMPREPLY < <(compgen -W 'all 不限 北京 上海 天津 广东 福建 海南 安徽 贵州 甘肃 广西 河北 河南 吉林
            江苏 江西 辽宁 内蒙古 宁夏 青海 山东 山西 陕西 四川 西藏 新疆 云南 浙江 重庆 香港 台湾' -- "$cur")
        return
        ;;
    --service)
        compopt -o nospace 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -W 'http:// https://' -- "$cur")
        return
        ;;
    --pause | --timeout | --depth | --include | --exclude | --retry)
        return
        ;;
    esac
    if [[ $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W '--service --area --output --gbk --pause --timeout --depth --unique
            --include --exclude --format --retry --expand --expand-prefix --resume --quiet --help --version' -- "$cur")
        return
    fi
    compopt -o filenames 2>/dev/null
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
complete -F _morvane_mine morvane-mine
