#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Where the library's time goes, by stage: instructions per frame and share, from a
callgrind profile of time_library (one kernel path, one stream).

Usage:
  valgrind --tool=callgrind --callgrind-out-file=OUT build/bin/time_library -p avx2 STREAM.aac
  bench/stage_table.py OUT FRAMES     (FRAMES: what time_library printed)

Functions are put into stages by name; the harness (reading the file, start-up) is left
out, the C library's memory moves are counted with "other". The long blocks' windowing and
overlap-add run in the post-twiddle (post_twiddle_window) and count with the transform.
"""
import re
import subprocess
import sys

STAGES = [
    ("bit reading, Huffman, side info",
     r"decode_section<|read_scale_factors|read_ics|read_section|huffdecode|decode_codeword|find_long|"
     r"read_tns|read_pulse|get_bits|GetByte|read_element|read_frame|read_adts|decode_escape|"
     r"read_channel|read_single|read_pair|read_fill|read_program|init_bit_reader|byte_align|read_ms_mask|"
     r"read_grouping|decode_values|decode_band"),
    ("TNS", r"tns|filter_along|filter_region"),
    ("IMDCT and FFT", r"pass4|pass2|pre_twiddle|post_twiddle|headroom_|fft_|imdct|cmul"),
    ("dequantisation and reordering", r"dequantize|decode_spectral_data|deinterleave|reorder|apply_pulses|inverse_quant"),
    ("windowing, overlap-add", r"add_rising|store_falling|filterbank\(|eight_short|only_long|long_start|long_stop|copy_flat"),
    ("M/S, intensity, noise", r"apply_ms|mid_side|intensity|noise|undo_joint|ms_mask"),
    ("PCM output", r"pcm_"),
]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    out = subprocess.run(["callgrind_annotate", "--threshold=100", sys.argv[1]], capture_output=True,
                         text=True, check=True).stdout
    frames = int(sys.argv[2])
    totals = {name: 0 for name, _ in STAGES}
    other = 0
    for line in out.splitlines():
        m = re.match(r"\s*([\d,]+) (?:\([ \d.]+%\))?\s*(\S.*)$", line)
        if not m or "PROGRAM TOTALS" in line:
            continue
        count = int(m.group(1).replace(",", ""))
        name = m.group(2)
        function = name.split("[")[0]
        if "time_library" not in name and "libvedover" not in name:
            if re.search(r"mem(move|cpy|set)", function):
                other += count
            continue
        if re.search(r"read_file|\bmain\b|std::|_start|__libc|_dl_", function.split("(")[0]):
            continue
        for stage, pattern in STAGES:
            if re.search(pattern, function):
                totals[stage] += count
                break
        else:
            other += count
    total = sum(totals.values()) + other
    print("| stage | share | instructions per frame |")
    print("|---|---|---|")
    for stage, _ in STAGES:
        print("| %s | %.1f %% | %.1f k |" % (stage, 100.0 * totals[stage] / total, totals[stage] / frames / 1000))
    print("| other (frame loop, channel map, memory moves) | %.1f %% | %.1f k |" % (100.0 * other / total, other / frames / 1000))
    print("| all | 100 %% | %.1f k |" % (total / frames / 1000))


if __name__ == "__main__":
    main()
