#!/bin/sh
# SPDX-License-Identifier: BSD-2-Clause
# The library against the stock float decoder of ffmpeg (and its fixed-point one), one
# thread, decoding to discarded PCM, runs interleaved (one of each per round), best of N:
#  - decode time: the library alone on the file in memory through the public API
#    (build/bin/time_library) against the sum of the peer's own per-frame decode timings
#    (ffmpeg -benchmark_all, its decode_audio lines);
#  - whole processes: the CLI against ffmpeg, start-up and file reading included.
# Usage: bench/compare.sh [-n ROUNDS] [-b BUILD_DIR] [-p KERNEL_PATH] [FILE...]
# Without files it times the 10-minute streams made with ffmpeg's encoder at its defaults,
# stereo at 128 and 256 kbit/s and 5.1 at 384 kbit/s, made on first use from generated
# music-like sources, a 10-minute HE-AAC stereo stream (SBR with coupling) and a 10-minute
# HE-AAC v2 stream (parametric stereo on a mono core), the frames of bundled HE-AAC vectors
# repeated (all kept in $BUILD_DIR/bench-streams).
set -eu

rounds=5
build=build
path=
while [ $# -gt 0 ]; do
    case "$1" in
        -n) rounds=$2; shift 2 ;;
        -b) build=$2; shift 2 ;;
        -p) path=$2; shift 2 ;;
        *) break ;;
    esac
done
cli=$build/bin/vedover
lib=$build/bin/time_library
[ -x "$cli" ] && [ -x "$lib" ] || { echo "no CLI or time_library in $build/bin: build first (make build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed: nothing to compare with" >&2; exit 1; }

# Chords that move every half second, a tremolo, a bass line and pink noise: enough
# tonal and noisy content that the encoder spends its bits as it does on music.
chord='0.18*sin(2*PI*220*pow(2,mod(floor(t*2),7)/12)*t)+0.14*sin(2*PI*277*pow(2,mod(floor(t*2),5)/12)*t)+0.12*sin(2*PI*330*pow(2,mod(floor(t),4)/12)*t)'
bass='0.2*sin(2*PI*55*pow(2,mod(floor(t/2),5)/12)*t)*(0.6+0.4*sin(2*PI*1.5*t))'
make_stereo() {  # OUT BITRATE
    [ -s "$1" ] && return 0
    mkdir -p "$(dirname "$1")"
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "aevalsrc='$chord+$bass|$chord*(0.7+0.3*sin(2*PI*0.25*t))+$bass':s=44100:d=600" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=44100:duration=600" \
        -filter_complex '[1]pan=stereo|c0=c0|c1=c0,volume=0.6[n];[0][n]amix=inputs=2:normalize=0' \
        -c:a aac -b:a "$2" "$1.part.aac" && mv "$1.part.aac" "$1"
}
make_surround() {  # OUT BITRATE
    [ -s "$1" ] && return 0
    mkdir -p "$(dirname "$1")"
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "aevalsrc='$chord+$bass|$chord*(0.7+0.3*sin(2*PI*0.25*t))+$bass|$chord*0.8|$bass|$chord*(0.5+0.5*sin(2*PI*0.3*t))|$chord*(0.5+0.5*cos(2*PI*0.2*t))':s=48000:d=600:c=5.1" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=48000:duration=600" \
        -filter_complex '[1]pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0,volume=0.5[n];[0][n]amix=inputs=2:normalize=0' \
        -c:a aac -b:a "$2" "$1.part.aac" && mv "$1.part.aac" "$1"
}

# 148 copies of a 4.05 s ADTS stream: 10 minutes of HE-AAC at 48 kHz.
make_he_stream() {
    out=$1
    src=${2:-$(dirname "$0")/../tests/vectors/he/sbr_s24_coupling_amp0.aac}
    [ -s "$out" ] && return 0
    mkdir -p "$(dirname "$out")"
    i=0
    : > "$out.part"
    while [ $i -lt 148 ]; do cat "$src" >> "$out.part"; i=$((i + 1)); done
    mv "$out.part" "$out"
}

if [ $# -eq 0 ]; then
    dir=$build/bench-streams
    make_stereo "$dir/music_10min_stereo_44k_128k.aac" 128k
    make_stereo "$dir/music_10min_stereo_44k_256k.aac" 256k
    make_surround "$dir/music_10min_5.1_48k_384k.aac" 384k
    make_he_stream "$dir/he_10min_stereo_48k.aac"
    make_he_stream "$dir/he_v2_10min_48k.aac" "$(dirname "$0")/../tests/vectors/ps/ps_m24_34_var.aac"
    set -- "$dir/music_10min_stereo_44k_128k.aac" "$dir/music_10min_stereo_44k_256k.aac" \
        "$dir/music_10min_5.1_48k_384k.aac" "$dir/he_10min_stereo_48k.aac" "$dir/he_v2_10min_48k.aac"
fi

now() { date +%s.%N; }
# seconds taken by the command, output discarded
run_time() {
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
# seconds the library takes on the file in memory
library_time() {
    out=$("$lib" ${path:+-p "$path"} "$1") || { echo "failed: $lib $1" >&2; exit 1; }
    echo "$out" | awk '{ printf "%.6f\n", $1 / 1000 }'
}
# seconds the peer's decoder reports for its decode calls (microseconds per call, summed)
peer_decode_time() {
    ffmpeg -hide_banner -nostats -benchmark_all -threads 1 -c:a "$1" -i "$2" -f null - 2>&1 |
        awk '/decode_audio/ { for (i = 1; i < NF; ++i) if ($(i + 1) == "real") s += $i } END { printf "%.6f\n", s / 1e6 }'
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

echo "machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1); best of $rounds, interleaved"
echo "decode time (library: $("$lib" ${path:+-p "$path"} "$1" | sed 's/.*(\(.*\))/\1/') kernels; float and fixed: ffmpeg's aac and aac_fixed decoders)"
printf '%-38s %9s %9s %9s %11s %11s | %9s %9s %11s\n' stream library float fixed 'ratio float' 'ratio fixed' \
    'CLI' 'ffmpeg' 'ratio'
for f in "$@"; do
    lib_best= float_best= fixed_best= cli_best= proc_best=
    i=0
    while [ $i -lt "$rounds" ]; do
        lib_best=$(min "$lib_best" "$(library_time "$f")")
        float_best=$(min "$float_best" "$(peer_decode_time aac "$f")")
        fixed_best=$(min "$fixed_best" "$(peer_decode_time aac_fixed "$f")")
        cli_best=$(min "$cli_best" "$(run_time "$cli" decode -q --format raw -o - "$f")")
        proc_best=$(min "$proc_best" "$(run_time ffmpeg -hide_banner -loglevel error -threads 1 -c:a aac -i "$f" -f null -)")
        i=$((i + 1))
    done
    printf '%-38s %8.3fs %8.3fs %8.3fs %11.2f %11.2f | %8.3fs %8.3fs %11.2f\n' "$(basename "$f")" \
        "$lib_best" "$float_best" "$fixed_best" \
        "$(echo "$lib_best / $float_best" | bc -l)" "$(echo "$lib_best / $fixed_best" | bc -l)" \
        "$cli_best" "$proc_best" "$(echo "$cli_best / $proc_best" | bc -l)"
done
