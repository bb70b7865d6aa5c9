#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The host's layers, as the data flows: the CLI on the decode layer, decode on the
# containers, the containers on the input; the output below decode and the CLI. A file
# includes only its own layer and the layers below it, every include names its layer's
# folder, and every file of the host lives in a layer.
set -eu
tools="$1"
allowed() {
    case "$1" in
    cli) echo "cli host/decode host/containers host/input host/output" ;;
    host/decode) echo "host/decode host/containers host/input host/output" ;;
    host/containers) echo "host/containers host/input" ;;
    host/input) echo "host/input" ;;
    host/output) echo "host/output" ;;
    esac
}
bad=0
for file in $(find "$tools" -name '*.h' -o -name '*.cpp' | sort); do
    rel=${file#"$tools"/}
    case "$rel" in
    cli/*) layer=cli ;;
    host/decode/*) layer=host/decode ;;
    host/containers/*) layer=host/containers ;;
    host/input/*) layer=host/input ;;
    host/output/*) layer=host/output ;;
    *) echo "  $rel lies outside the layers"; bad=1; continue ;;
    esac
    for inc in $(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file"); do
        [ "$inc" = vedover.h ] && continue
        ok=0
        for lower in $(allowed "$layer"); do
            case "$inc" in "$lower"/*) ok=1 ;; esac
        done
        if [ "$ok" -eq 0 ]; then
            echo "  $rel ($layer) includes $inc"
            bad=1
        fi
    done
done
[ "$bad" -eq 0 ] && echo "every layer of the host includes only itself and the layers below it"
exit "$bad"
