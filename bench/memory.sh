#!/usr/bin/env bash
# SPDX-License-Identifier: BSD-2-Clause
# Peak memory (maximum resident set size) of `vedover decode` per container, on the long
# streams bench/long_streams.py writes: 10 minutes of a 256 kbit/s stereo stream in each
# container, and a LOAS stream with a 1 GiB zero tail.
#   bench/memory.sh [build/bin/vedover] [work directory]
set -euo pipefail
cd "$(dirname "$0")/.."
VEDOVER=${1:-build/bin/vedover}
WORK=${2:-$(mktemp -d)}
python3 bench/long_streams.py tests/vectors/music_stereo_44k_256k.aac "$WORK" --minutes 10 >/dev/null
printf '%-16s %10s %12s %s\n' input bytes peak_KiB status
for f in long.aac long.ts long.latm long.mka long.flv zero_tail.latm; do
    status=0
    /usr/bin/time -f '%M' -o "$WORK/rss" "$VEDOVER" decode -q -f "$WORK/$f" -o /dev/null 2>/dev/null || status=$?
    printf '%-16s %10s %12s %s\n' "$f" "$(stat -c %s "$WORK/$f")" "$(tail -1 "$WORK/rss")" "$status"
done
rm -f "$WORK"/long.* "$WORK"/zero_tail.latm "$WORK/rss"
