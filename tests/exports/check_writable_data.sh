#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# Nothing in the library is writable but its pool of stream contexts: no object of src/ has a
# symbol in .data or .bss (or their thread-local kinds) except vedover::TheContextPool, which
# also holds the kernel path cap that tests and benchmarks set (each stream keeps its own path).
# Constant tables that hold pointers sit in .data.rel.ro, read-only once relocated.
set -eu
allowed='_ZN7vedover14TheContextPoolE'
found=$(for archive in "$@"; do
    nm -f sysv --defined-only "$archive" | awk -F'|' -v a="$archive" '
        { name = $1; section = $7; gsub(/ /, "", name); gsub(/ /, "", section) }
        section ~ /^\.(data|bss|tdata|tbss)(\.|$)/ && section !~ /^\.data\.rel\.ro/ {
            print a ": " name " in " section
        }'
done | grep -Ev ": ($allowed) in " || true)
if [ -n "$found" ]; then
    echo "writable data besides the pool:"
    echo "$found"
    exit 1
fi
echo "no writable data besides the pool in $#" archives
