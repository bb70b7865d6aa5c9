#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The examples of the README, built as users build them, run on a real stream and on a
# copy with one damaged frame (the access-unit host also on a stream with CRC and on 5.1). Their PCM must be the CLI's, byte for byte, and have the
# floating-point reference's length; the damaged frame must be silence in its place.
# usage: run_examples.sh WORK VEDOVER VECTOR_DIR MAX_CHANNELS DECODE_ADTS [DECODE_ACCESS_UNITS]
# (MAX_CHANNELS: the build's channels per context; below 6 the 5.1 stream is refused)
set -eu
work=$1 vedover=$2 vectors=$3 max_channels=$4 decode_adts=$5 decode_access_units=${6:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work"

fail() { echo "FAILED: $*" >&2; exit 1; }
# runs "$@", wants exit status $want
expect() {
    want=$1; shift
    set +e; "$@" 2>stderr.txt; rc=$?; set -e
    [ "$rc" -eq "$want" ] || { cat stderr.txt >&2; fail "$* exited $rc, not $want"; }
}
same() { cmp -s "$1" "$2" || fail "$1 and $2 differ"; }

# tone_mono_44k.aac: 88 mono frames; frame 10 starts at byte 3068 and is 280 bytes long,
# 7 of them header. Zeros over its payload make the library refuse that frame.
stream=$vectors/tone_mono_44k.aac
cp "$stream" damaged.aac
chmod u+w damaged.aac
dd if=/dev/zero of=damaged.aac bs=1 seek=3075 count=273 conv=notrunc 2>/dev/null

"$vedover" decode -q --format raw "$stream" -o cli.raw
expect 3 "$vedover" decode -q --format raw damaged.aac -o cli_damaged.raw

check_example() {
    name=$1 program=$2
    expect 0 "$program" "$stream" "$name.raw"
    same "$name.raw" cli.raw
    [ "$(wc -c < "$name.raw")" -eq "$(wc -c < "$vectors/tone_mono_44k.s16")" ] ||
        fail "$name: not the reference's length"

    expect 3 "$program" damaged.aac "${name}_damaged.raw"
    grep -q '^frame 10: ' stderr.txt || fail "$name did not tell frame 10 failed"
    same "${name}_damaged.raw" cli_damaged.raw
    # frames 0 to 9 as decoded from the whole stream, frame 10 silence (1024 mono samples)
    cmp -s -n 20480 "${name}_damaged.raw" cli.raw || fail "$name: the frames before the damage moved"
    dd if="${name}_damaged.raw" of=frame10.raw bs=2048 skip=10 count=1 2>/dev/null
    dd if=/dev/zero of=silence.raw bs=2048 count=1 2>/dev/null
    same frame10.raw silence.raw

    expect 2 "$program"
    expect 1 "$program" missing.aac "$name.out"
    # a full disk is told, not taken for success
    if [ -w /dev/full ]; then expect 1 "$program" "$stream" /dev/full; fi
}

check_example decode_adts "$decode_adts"
if [ -n "$decode_access_units" ]; then
    check_example decode_access_units "$decode_access_units"
    # headers with a CRC (9 bytes) stripped right, and 5.1 opened through its configuration
    for other in crc_stereo_48k.aac mc_5.1_48k.aac; do
        if [ "$other" = mc_5.1_48k.aac ] && [ "$max_channels" -lt 6 ]; then
            expect 1 "$decode_access_units" "$vectors/$other" "units_$other.raw"
            continue
        fi
        "$vedover" decode -q --format raw "$vectors/$other" -o "cli_$other.raw"
        expect 0 "$decode_access_units" "$vectors/$other" "units_$other.raw"
        same "units_$other.raw" "cli_$other.raw"
    done
fi
echo "examples: all checks passed"
