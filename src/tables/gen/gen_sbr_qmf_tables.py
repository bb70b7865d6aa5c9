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
The banks' modulations go through a 32-point complex FFT (forward, e^(-2 pi i/32)):
SBR_FFT32_TWIDDLES[j] = (cos, -sin) of 2 pi j/32, j < 16: the FFT's twiddles W^j, (re, im).
SBR_DCT4_TWIDDLES[n] = (cos, -sin) of pi (8n + 1)/512, n < 32: the twiddle before and after
the FFT of the 64-point DCT-IV that the synthesis runs twice (real and imaginary parts).
The analysis' FFT runs at 2^F times its outputs' scale, F = 0..3 chosen per batch of slots by
its largest windowed value (SBR_ANALYSIS_SCALE_LIMITS[F], see analysis_scale_limits):
SBR_ANALYSIS_PRE_TWIDDLES[F][m] = e^(i pi m/32) 2^(F - 4), m < 32: the twiddle before the FFT
(the pairs u[2m] + i u[2m+1] into the FFT's input).
SBR_ANALYSIS_POST_TWIDDLES[F][k] = (alpha_k, beta_k) 2^(1 - F), k < 32, with
alpha_k = e^(-i pi (2k + 1)/256) / 2 and beta_k = e^(-i pi (2k + 1)/256) e^(i pi (2k + 1)/64) / 2i:
subband k from the FFT's outputs C_k and C_31-k as alpha_k (C_k + conj C_31-k) +
beta_k (C_k - conj C_31-k), its sums of products divided by 2^32.
All in Q31, rounded to nearest, held within +-(2^31 - 1).
"""
import cmath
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


def complex_q31(values):
    """Interleaved (re, im) Q31 words of complex values."""
    out = []
    for z in values:
        out += [q31(z.real), q31(z.imag)]
    return out


def fft32_twiddles():
    return complex_q31(cmath.exp(-2j * math.pi * j / 32) for j in range(16))


def dct4_twiddles():
    return complex_q31(cmath.exp(-1j * math.pi * (8 * n + 1) / 512) for n in range(32))


# The analysis' FFT runs at 2^F times the scale of its outputs, F < SCALES, the largest that the
# batch's windowed values allow: with M = max |u|, every value in it stays below 2^(2.5 + F) M
# (the inputs' pairs grow by sqrt 2, the FFT by 32, the sums of two outputs by 2) plus its
# roundings, under 64; it must stay within the working range 2^30 - 1.
SCALES = 4
WORK_LIMIT = (1 << 30) - 1


def analysis_pre_twiddles():
    return [w for f in range(SCALES)
            for w in complex_q31(cmath.exp(1j * math.pi * m / 32) * 2.0 ** (f - 4) for m in range(32))]


def analysis_post_twiddles():
    out = []
    for f in range(SCALES):
        for k in range(32):
            turn = cmath.exp(-1j * math.pi * (2 * k + 1) / 256) * 2.0 ** -f
            out += complex_q31([turn, turn * cmath.exp(1j * math.pi * (2 * k + 1) / 64) / 1j])
    return out


def analysis_scale_limits():
    # the largest M for each F: 2^(2.5 + F) M + 64 <= WORK_LIMIT, in integers (M^2 2^(5 + 2F))
    limits = []
    for f in range(SCALES):
        m = int(math.floor((WORK_LIMIT - 64) / 2.0 ** (2.5 + f)))
        while (m + 1) ** 2 * 2 ** (5 + 2 * f) <= (WORK_LIMIT - 64) ** 2:
            m += 1
        while m ** 2 * 2 ** (5 + 2 * f) > (WORK_LIMIT - 64) ** 2:
            m -= 1
        limits.append(m)
    return limits


def write(out_dir):
    win = window()
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// The complex QMF banks of spectral band replication: window and twiddles.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int SBR_QMF_WINDOW_SIZE = 640;", "",
        "// c[n] in Q31 (its sign flips every 128 entries, as the banks' sums expect).",
        "extern const int32_t SBR_QMF_WINDOW[SBR_QMF_WINDOW_SIZE];", "",
        "// c[2m], m < 320",
        "extern const int32_t SBR_ANALYSIS_WINDOW[SBR_QMF_WINDOW_SIZE / 2];", "",
        "// W^j = e^(-2 pi i j/32), j < 16, (re, im); Q31",
        "extern const int32_t SBR_FFT32_TWIDDLES[16][2];", "",
        "// e^(-i pi (8n + 1)/512), n < 32, (re, im); Q31",
        "extern const int32_t SBR_DCT4_TWIDDLES[32][2];", "",
        "inline constexpr int SBR_ANALYSIS_SCALES = %d;" % SCALES, "",
        "// per scale F: e^(i pi m/32) 2^(F - 4), m < 32, (re, im); Q31",
        "extern const int32_t SBR_ANALYSIS_PRE_TWIDDLES[SBR_ANALYSIS_SCALES][32][2];", "",
        "// per scale F: alpha_k, beta_k of subband k at 2^(1 - F) (twice over 2^F), k < 32, each",
        "// (re, im); Q31",
        "extern const int32_t SBR_ANALYSIS_POST_TWIDDLES[SBR_ANALYSIS_SCALES][32][4];", "",
        "// per scale F: the largest windowed value |u| a batch may hold to run at F",
        "extern const int32_t SBR_ANALYSIS_SCALE_LIMITS[SBR_ANALYSIS_SCALES];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/sbr_qmf_tables.h"')
    source += tablegen.c_array("int32_t", "SBR_QMF_WINDOW", win, 8, dims="[SBR_QMF_WINDOW_SIZE]")
    source += [""] + tablegen.c_array("int32_t", "SBR_ANALYSIS_WINDOW", win[0::2], 8,
                                      dims="[SBR_QMF_WINDOW_SIZE / 2]")
    for name, values, dims in (("SBR_FFT32_TWIDDLES", fft32_twiddles(), "[16][2]"),
                               ("SBR_DCT4_TWIDDLES", dct4_twiddles(), "[32][2]"),
                               ("SBR_ANALYSIS_PRE_TWIDDLES", analysis_pre_twiddles(), "[SBR_ANALYSIS_SCALES][32][2]"),
                               ("SBR_ANALYSIS_POST_TWIDDLES", analysis_post_twiddles(), "[SBR_ANALYSIS_SCALES][32][4]"),
                               ("SBR_ANALYSIS_SCALE_LIMITS", analysis_scale_limits(), "[SBR_ANALYSIS_SCALES]")):
        source += [""] + tablegen.c_array("int32_t", name, values, 8, dims=dims)
    tablegen.write_pair(out_dir, "sbr_qmf_tables", header, source + [""] + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
