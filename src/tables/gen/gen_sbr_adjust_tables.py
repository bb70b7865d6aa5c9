#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/sbr_adjust_tables.{h,cpp}: the constants of the HF adjustment of
spectral band replication.

Usage: gen_sbr_adjust_tables.py [OUTPUT_DIR]   (default: src/tables)

SBR_NOISE_TABLE[512][2]: the noise table (sbr_noise_table.tsv), real and imaginary parts in
Q31, rounded to nearest. SBR_SMOOTH_FILTER[5]: the gain smoothing filter over the current
slot and the four before it (newest first), Q31. SBR_LIMITER_GAIN[4]: the limiter's gains
for bs_limiter_gains 0..2 (-3, 0 and +3 dB), Q29; the fourth (no limit) is handled in code.
SBR_SINE_SIGN[4][2]: the phase of an inserted sinusoid for f_IndexSine 0..3 (re, im).
"""
import math
from fractions import Fraction

import tablegen

Q31 = 1 << 31
SMOOTH = ["0.33333333333333", "0.30150283239582", "0.21816949906249", "0.11516383427084",
          "0.03183050093751"]
LIMITER_GAIN = ["0.70795", "1.0", "1.41254"]
SINE = [(1, 0), (0, 1), (-1, 0), (0, -1)]


def rounded(value, q):
    return int(math.floor(Fraction(value) * (1 << q) + Fraction(1, 2)))


def noise_table():
    values = []
    with open(tablegen.data_path("sbr_noise_table.tsv"), encoding="ascii") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                re, im = line.split()
                values += [rounded(re, 31), rounded(im, 31)]
    assert len(values) == 1024 and all(-Q31 < v < Q31 for v in values)
    return values


def write(out_dir):
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// The HF adjustment of spectral band replication: noise table, smoothing filter,",
        "// limiter gains, sinusoid phases.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SBR_NOISE_TABLE_SIZE = 512;", "",
        "// (re, im) in Q31",
        "extern const int32_t SBR_NOISE_TABLE[SBR_NOISE_TABLE_SIZE][2];", "",
        "// the current slot's weight first, then the four slots before it; Q31",
        "extern const int32_t SBR_SMOOTH_FILTER[5];", "",
        "// bs_limiter_gains 0, 1, 2: -3, 0, +3 dB, Q29 (3 means no limit)",
        "extern const int32_t SBR_LIMITER_GAIN[3];", "",
        "// the phase of a sinusoid for f_IndexSine 0..3: (re, im), each -1, 0 or 1",
        "extern const int8_t SBR_SINE_PHASE[4][2];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/sbr_adjust_tables.h"')
    source += tablegen.c_array("int32_t", "SBR_NOISE_TABLE", noise_table(), 8,
                               dims="[SBR_NOISE_TABLE_SIZE][2]")
    source += [""] + tablegen.c_array("int32_t", "SBR_SMOOTH_FILTER",
                                      [rounded(v, 31) for v in SMOOTH], 5)
    source += [""] + tablegen.c_array("int32_t", "SBR_LIMITER_GAIN",
                                      [rounded(v, 29) for v in LIMITER_GAIN], 3)
    source += [""] + tablegen.c_array("int8_t", "SBR_SINE_PHASE",
                                      [v for pair in SINE for v in pair], 8, dims="[4][2]")
    tablegen.write_pair(out_dir, "sbr_adjust_tables", header,
                        source + [""] + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
