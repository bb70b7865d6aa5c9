#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The shared library exports exactly one symbol: DaRozirEvarad.
set -eu
lib="$1"
symbols=$(nm -D --defined-only "$lib" | awk '$2 ~ /^[TDBRVWiu]$/ { print $3 }' | sort -u)
if [ "$symbols" != "DaRozirEvarad" ]; then
    echo "unexpected exports of $lib:"
    echo "$symbols"
    exit 1
fi
echo "$lib exports only DaRozirEvarad"
