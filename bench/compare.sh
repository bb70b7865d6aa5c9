#!/bin/sh
# Times the CLI against the stock float and fixed-point decoders of ffmpeg, one thread,
# decoding to discarded PCM. Runs are interleaved (one of each per round), best of 5.
# Usage: bench/compare.sh [-n ROUNDS] [-b BUILD_DIR] [FILE...]
# Without files it times the 10-minute 128 kbit/s stereo stream, made on first use from a
# generated music-like source with ffmpeg's encoder at its defaults, and a 10-minute HE-AAC
# stereo stream (SBR with coupling) and a 10-minute HE-AAC v2 stream (parametric stereo on a
# mono core), the frames of bundled HE-AAC vectors repeated; all kept in
# $BUILD_DIR/bench-streams.
set -eu

rounds=5
build=build
while [ $# -gt 0 ]; do
    case "$1" in
        -n) rounds=$2; shift 2 ;;
        -b) build=$2; shift 2 ;;
        *) break ;;
    esac
done
cli=$build/bin/vedover
[ -x "$cli" ] || { echo "no CLI at $cli: build first (make build)" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ffmpeg is not installed: nothing to compare with" >&2; exit 1; }

# Chords that move every half second, a tremolo, a bass line and pink noise: enough
# tonal and noisy content that the encoder spends its bits as it does on music.
make_stream() {
    out=$1
    [ -s "$out" ] && return 0
    mkdir -p "$(dirname "$out")"
    chord='0.18*sin(2*PI*220*pow(2,mod(floor(t*2),7)/12)*t)+0.14*sin(2*PI*277*pow(2,mod(floor(t*2),5)/12)*t)+0.12*sin(2*PI*330*pow(2,mod(floor(t),4)/12)*t)'
    bass='0.2*sin(2*PI*55*pow(2,mod(floor(t/2),5)/12)*t)*(0.6+0.4*sin(2*PI*1.5*t))'
    ffmpeg -hide_banner -loglevel error -y \
        -f lavfi -i "aevalsrc='$chord+$bass|$chord*(0.7+0.3*sin(2*PI*0.25*t))+$bass':s=44100:d=600" \
        -f lavfi -i "anoisesrc=color=pink:amplitude=0.08:sample_rate=44100:duration=600" \
        -filter_complex '[1]pan=stereo|c0=c0|c1=c0,volume=0.6[n];[0][n]amix=inputs=2:normalize=0' \
        -c:a aac -b:a 128k "$out"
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
    stream=$build/bench-streams/music_10min_stereo_44k_128k.aac
    he_stream=$build/bench-streams/he_10min_stereo_48k.aac
    make_stream "$stream"
    make_he_stream "$he_stream"
    v2_stream=$build/bench-streams/he_v2_10min_48k.aac
    make_he_stream "$v2_stream" "$(dirname "$0")/../tests/vectors/ps/ps_m24_34_var.aac"
    set -- "$stream" "$he_stream" "$v2_stream"
fi

now() { date +%s.%N; }
# seconds taken by the command, output discarded
run_time() {
    t0=$(now)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}
min() { if [ -z "$1" ] || [ "$(echo "$2 < $1" | bc -l)" = 1 ]; then echo "$2"; else echo "$1"; fi; }

echo "machine: $(lscpu 2>/dev/null | sed -n 's/^Model name: *//p' | head -1)"
printf '%-40s %9s %9s %9s %11s %11s\n' stream vedover aac aac_fixed 'ratio aac' 'ratio fixed'
for f in "$@"; do
    best_v= best_a= best_x=
    i=0
    while [ $i -lt "$rounds" ]; do
        best_v=$(min "$best_v" "$(run_time "$cli" decode -q --format raw -o - "$f")")
        best_a=$(min "$best_a" "$(run_time ffmpeg -hide_banner -loglevel error -threads 1 -c:a aac -i "$f" -f null -)")
        best_x=$(min "$best_x" "$(run_time ffmpeg -hide_banner -loglevel error -threads 1 -c:a aac_fixed -i "$f" -f null -)")
        i=$((i + 1))
    done
    printf '%-40s %8.3fs %8.3fs %8.3fs %11.2f %11.2f\n' "$(basename "$f")" "$best_v" "$best_a" "$best_x" \
        "$(echo "$best_v / $best_a" | bc -l)" "$(echo "$best_v / $best_x" | bc -l)"
done
