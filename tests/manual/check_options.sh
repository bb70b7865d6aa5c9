#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# The man page and the bash completion cannot drift from the CLI: every long option that
# `vedover --help` shows must be described in the man page and be offered by the completion
# (after `vedover`, `vedover info` or `vedover decode`). The man page must format without a
# warning when groff is there.
# usage: check_options.sh VEDOVER MAN_PAGE COMPLETION
set -euo pipefail
vedover=$1 man_page=$2 completion=$3
faults=0
fault() { echo "FAILED: $*" >&2; faults=$((faults + 1)); }

help=$("$vedover" --help 2>&1) || fault "vedover --help exited $?"
options=$(grep -o -- '--[a-z][a-z0-9-]*' <<<"$help" | sort -u)
[ -n "$options" ] || fault "vedover --help shows no long option"

# the man page's text, with roff's escaped hyphens as plain ones
man_text=$(sed 's/\\-/-/g' "$man_page")

# what the completion offers for a word starting with --, in each place
source "$completion"
offered=
for words in "vedover --" "vedover info --" "vedover decode --"; do
    read -ra COMP_WORDS <<<"$words"
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMPREPLY=()
    _vedover
    offered+=" ${COMPREPLY[*]} "
done

for option in $options; do
    grep -q -- "$option\([^a-z0-9-]\|$\)" <<<"$man_text" || fault "$option is not in the man page $man_page"
    [[ $offered == *" $option "* ]] || fault "$option is not offered by the completion $completion"
done

if command -v groff >/dev/null; then
    warnings=$(groff -man -ww -z "$man_page" 2>&1)
    [ -z "$warnings" ] || fault "groff warns about $man_page: $warnings"
fi

[ "$faults" -eq 0 ] || exit 1
echo "$(wc -w <<<"$options") long options of --help are in the man page and the completion"
