#!/usr/bin/env python3
"""Generates src/tables/sbr_qmf_tables.{h,cpp}: the window and the modulation factors of the
complex QMF banks of spectral band replication (32-band analysis, 64-band synthesis).

Usage: gen_sbr_qmf_tables.py [OUTPUT_DIR]   (default: src/tables)

SBR_QMF_WINDOW[n], n = 0..639: the window c[n] in Q31, rounded to nearest from the decimal
values of sbr_qmf_window.tsv (c[0..320]); c[640 - n] = c[n] for n = 1..319, except at n = 384
and n = 512, where the window's sign pattern (it flips every 128 entries) makes it -c[640 - n].
SBR_ANALYSIS_TWIDDLE[k][n] = exp(i pi/64 (k + 1/2)(2n - 1/2)), k < 32, n < 64, and
SBR_SYNTHESIS_TWIDDLE[n][k] = exp(i pi/128 (k + 1/2)(2n - 255)), n < 128, k < 64: (cos, sin)
pairs in Q31, rounded to nearest, held below 2^31.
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


def twiddles(rows, cols, angle):
    values = []
    for r in range(rows):
        for c in range(cols):
            a = angle(r, c)
            values += [q31(math.cos(a)), q31(math.sin(a))]
    return values


def write(out_dir):
    win = window()
    analysis = twiddles(32, 64, lambda k, n: math.pi / 64 * (k + 0.5) * (2 * n - 0.5))
    synthesis = twiddles(128, 64, lambda n, k: math.pi / 128 * (k + 0.5) * (2 * n - 255))
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// The complex QMF banks of spectral band replication: window and modulation factors.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SBR_QMF_WINDOW_SIZE = 640;", "",
        "// c[n] in Q31 (its sign flips every 128 entries, as the banks' sums expect).",
        "extern const int32_t SBR_QMF_WINDOW[SBR_QMF_WINDOW_SIZE];", "",
        "// exp(i pi/64 (k + 1/2)(2n - 1/2)) as (cos, sin) in Q31, [k][n][2], k < 32, n < 64.",
        "extern const int32_t SBR_ANALYSIS_TWIDDLE[32][64][2];", "",
        "// exp(i pi/128 (k + 1/2)(2n - 255)) as (cos, sin) in Q31, [n][k][2], n < 128, k < 64.",
        "extern const int32_t SBR_SYNTHESIS_TWIDDLE[128][64][2];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/sbr_qmf_tables.h"')
    source += tablegen.c_array("int32_t", "SBR_QMF_WINDOW", win, 8, dims="[SBR_QMF_WINDOW_SIZE]")
    source += [""] + tablegen.c_array("int32_t", "SBR_ANALYSIS_TWIDDLE", analysis, 8,
                                      dims="[32][64][2]")
    source += [""] + tablegen.c_array("int32_t", "SBR_SYNTHESIS_TWIDDLE", synthesis, 8,
                                      dims="[128][64][2]")
    tablegen.write_pair(out_dir, "sbr_qmf_tables", header, source + [""] + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
