#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/sbr_qmf_tables.{h,cpp}: the window and the modulation factors of the
complex QMF banks of spectral band replication (32-band analysis, 64-band synthesis).

Usage: gen_sbr_qmf_tables.py [OUTPUT_DIR]   (default: src/tables)

SBR_QMF_WINDOW[n], n = 0..639: the window c[n] in Q31, rounded to nearest from the decimal
values of sbr_qmf_window.tsv (c[0..320]); c[640 - n] = c[n] for n = 1..319, except at n = 384
and n = 512, where the window's sign pattern (it flips every 128 entries) makes it -c[640 - n].
SBR_ANALYSIS_WINDOW[m] = SBR_QMF_WINDOW[2m], m < 320: the window the analysis takes every
second entry of.
SBR_ANALYSIS_MATRIX[2k][n] = cos(a), SBR_ANALYSIS_MATRIX[2k + 1][n] = sin(a) with
a = pi/64 (k + 1/2)(2n - 1/2), k < 32, n < 64: each row one output of the analysis (re, im).
SBR_SYNTHESIS_MATRIX[n][2k] = cos(b), SBR_SYNTHESIS_MATRIX[n][2k + 1] = -sin(b) with
b = pi/128 (k + 1/2)(2n - 255), n < 128, k < 64: the real part of exp(i b) times the
interleaved (re, im) subband samples as one dot product.
All in Q31, rounded to nearest, held within +-(2^31 - 1).
"""
import math
from fractions import Fraction

import tablegen

Q31 = 1 << 31


def window():
    half = []
    with open(tablegen.data_path("sbr_qmf_window.tsv"), encoding="ascii") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                half.append(Fraction(line))
    assert len(half) == 321
    full = half + [(-1 if n % 128 == 0 else 1) * half[640 - n] for n in range(321, 640)]
    return [int(math.floor(v * Q31 + Fraction(1, 2))) for v in full]


def q31(x):
    return max(-Q31 + 1, min(Q31 - 1, int(math.floor(x * Q31 + 0.5))))


def analysis_matrix():
    rows = []
    for k in range(32):
        angles = [math.pi / 64 * (k + 0.5) * (2 * n - 0.5) for n in range(64)]
        rows += [q31(math.cos(a)) for a in angles] + [q31(math.sin(a)) for a in angles]
    return rows


def synthesis_matrix():
    values = []
    for n in range(128):
        for k in range(64):
            b = math.pi / 128 * (k + 0.5) * (2 * n - 255)
            values += [q31(math.cos(b)), q31(-math.sin(b))]
    return values


def write(out_dir):
    win = window()
    analysis = analysis_matrix()
    synthesis = synthesis_matrix()
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// The complex QMF banks of spectral band replication: window and modulation factors.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SBR_QMF_WINDOW_SIZE = 640;", "",
        "// c[n] in Q31 (its sign flips every 128 entries, as the banks' sums expect).",
        "extern const int32_t SBR_QMF_WINDOW[SBR_QMF_WINDOW_SIZE];", "",
        "// c[2m], m < 320",
        "extern const int32_t SBR_ANALYSIS_WINDOW[SBR_QMF_WINDOW_SIZE / 2];", "",
        "// rows 2k, 2k + 1: cos and sin of pi/64 (k + 1/2)(2n - 1/2), n < 64; Q31",
        "extern const int32_t SBR_ANALYSIS_MATRIX[64][64];", "",
        "// row n: cos, -sin of pi/128 (k + 1/2)(2n - 255) for k < 64, interleaved; Q31",
        "extern const int32_t SBR_SYNTHESIS_MATRIX[128][128];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/sbr_qmf_tables.h"')
    source += tablegen.c_array("int32_t", "SBR_QMF_WINDOW", win, 8, dims="[SBR_QMF_WINDOW_SIZE]")
    source += [""] + tablegen.c_array("int32_t", "SBR_ANALYSIS_WINDOW", win[0::2], 8,
                                      dims="[SBR_QMF_WINDOW_SIZE / 2]")
    source += [""] + tablegen.c_array("int32_t", "SBR_ANALYSIS_MATRIX", analysis, 8,
                                      dims="[64][64]")
    source += [""] + tablegen.c_array("int32_t", "SBR_SYNTHESIS_MATRIX", synthesis, 8,
                                      dims="[128][128]")
    tablegen.write_pair(out_dir, "sbr_qmf_tables", header, source + [""] + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
