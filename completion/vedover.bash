# SPDX-License-Identifier: BSD-2-Clause
# bash completion for vedover, the AAC decoder of VeDoverIdizozov.
# Installed as share/bash-completion/completions/vedover; to try it: source completion/vedover.bash

_vedover() {
    local cur prev command i
    COMPREPLY=()
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD-1]}
    command=
    for ((i = 1; i < COMP_CWORD; i++)); do
        case ${COMP_WORDS[i]} in
            info|decode) command=${COMP_WORDS[i]}; break ;;
        esac
    done

    if [[ -z $command ]]; then
        COMPREPLY=($(compgen -W 'info decode --help --version' -- "$cur"))
        return
    fi

    case $prev in
        --format) COMPREPLY=($(compgen -W 'wav raw' -- "$cur")); return ;;
        --downmix) COMPREPLY=($(compgen -W 'stereo' -- "$cur")); return ;;
        -j|--jobs|--track) return ;;  # a number
        -d|--output-dir) COMPREPLY=($(compgen -d -- "$cur")); return ;;
        -o|--output) COMPREPLY=($(compgen -f -- "$cur")); return ;;
    esac

    if [[ $cur == -* ]]; then
        if [[ $command == info ]]; then
            COMPREPLY=($(compgen -W '--json --track --help' -- "$cur"))
        else
            COMPREPLY=($(compgen -W '-o --output -d --output-dir --format -f --force
                --all-frames --core-only --track --downmix -j --jobs -q --quiet -v --verbose --help' -- "$cur"))
        fi
        return
    fi
    COMPREPLY=($(compgen -f -- "$cur"))
}
complete -o filenames -o bashdefault -F _vedover vedover
