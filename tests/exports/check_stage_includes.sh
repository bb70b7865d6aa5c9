#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# No module of src/ includes the header of a later stage of the pipeline.
set -eu
src="$1"
stages="common tables bitstream spectral stereo tns filterbank sbr api"
bad=0
earlier=""
for stage in $stages; do
    later=$(echo "$stages" | tr ' ' '\n' | sed -n "/^$stage\$/,\$p" | tail -n +2)
    for other in $later; do
        if grep -ln "#include \"$other/" "$src/$stage"/*.h "$src/$stage"/*.cpp 2>/dev/null; then
            echo "  $stage includes the later stage $other"
            bad=1
        fi
    done
done
[ "$bad" -eq 0 ] && echo "every stage includes only itself and earlier stages"
exit "$bad"
