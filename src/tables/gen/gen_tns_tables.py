#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/tns_tables.{h,cpp}: the TNS band limits and coefficient tables.

Usage: gen_tns_tables.py [OUTPUT_DIR]   (default: src/tables)

TNS_MAX_BANDS_TABLE comes from tns_max_bands.tsv. TNS_COEF_TABLE[t][u] is the reflection
coefficient of raw code u in Q28: with n = coef_res - coef_compress code bits and s = u read
as an n-bit two's complement number, 2^28 * sin(s / q) truncated toward zero, where
q = (2^(coef_res - 1) - 1/2) / (pi / 2) for s >= 0 and (2^(coef_res - 1) + 1/2) / (pi / 2)
for s < 0. Codes u >= 2^n cannot be transmitted and hold 0.
"""
import math

import tablegen

RATE_COUNT = 12
CODE_COUNT = 16
# (coef_res, coef_compress) of tables 0..3
TABLE_MODES = [(3, 0), (4, 0), (3, 1), (4, 1)]
COLUMNS = ["main_lc_long", "main_lc_short", "ssr_long", "ssr_short"]


def max_bands():
    with open(tablegen.data_path("tns_max_bands.tsv")) as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip()]
    head = rows[0]
    cols = [head.index(name) for name in COLUMNS]
    table = {}
    for row in rows[1:]:
        table[int(row[0])] = (int(row[1]), [int(row[c]) for c in cols])
    assert sorted(table) == list(range(RATE_COUNT)), sorted(table)
    return [table[i] for i in range(RATE_COUNT)]


def coefficient(coef_res, coef_compress, u):
    n = coef_res - coef_compress
    if u >= 1 << n:
        return 0
    s = u - (1 << n) if u >= 1 << (n - 1) else u
    half = 0.5 if s < 0 else -0.5
    q = ((1 << (coef_res - 1)) + half) / (math.pi / 2)
    return int(math.sin(s / q) * (1 << 28))  # int() truncates toward zero


def coef_table():
    return [[coefficient(res, comp, u) for u in range(CODE_COUNT)] for res, comp in TABLE_MODES]


def write(out_dir):
    bands = max_bands()
    coefs = coef_table()
    assert bands[4][1] == [42, 14, 26, 6] and bands[3][1][:2] == [40, 14]
    assert coefs[1][1] == 55810869 and coefs[0][4] == -264357318, coefs
    assert coefs[2][2] == -172546985 and coefs[1][2] == 109182536, coefs
    head = [tablegen.generated_by(__file__, " from tns_max_bands.tsv."),
            "// Do not edit; rerun the generator."]
    header = head + [
        "//",
        "// Temporal noise shaping tables.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int TNS_RATE_COUNT = %d;" % RATE_COUNT, "",
        "// TNS_MAX_BANDS_TABLE[sample_rate_index][column]: highest band + 1 a TNS filter may",
        "// reach, sample_rate_index 0..11 (96000 .. 8000 Hz). Columns: 0 Main/LC long window,",
        "// 1 Main/LC short window, 2 SSR long window, 3 SSR short window.",
        "extern const int32_t TNS_MAX_BANDS_TABLE[TNS_RATE_COUNT][4];", "",
        "// TNS_COEF_TABLE[table][raw code]: reflection coefficient in Q28. Table 0: coef_res 3,",
        "// 1: coef_res 4, 2: coef_res 3 compressed, 3: coef_res 4 compressed. A code has",
        "// coef_res - coef_compress bits and reads as two's complement; 2^28 sin(s / q) truncated,",
        "// q = (2^(coef_res-1) -/+ 1/2) / (pi/2) for s >= 0 / s < 0. Codes too wide for the",
        "// table's width hold 0.",
        "extern const int32_t TNS_COEF_TABLE[4][16];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/tns_tables.h"') + [
        "const int32_t TNS_MAX_BANDS_TABLE[TNS_RATE_COUNT][4] = {"]
    for index, (rate, row) in enumerate(bands):
        values = ", ".join(str(v) for v in row)
        source.append("    {%s},  // %d: %d Hz" % (values, index, rate))
    source += ["};", "", "const int32_t TNS_COEF_TABLE[4][16] = {"]
    for (res, comp), row in zip(TABLE_MODES, coefs):
        source.append("    // coef_res %d, coef_compress %d" % (res, comp))
        source.append("    {" + ", ".join(str(v) for v in row[:8]) + ",")
        source.append("     " + ", ".join(str(v) for v in row[8:]) + "},")
    source += ["};", ""]
    tablegen.write_pair(out_dir, "tns_tables", header, source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
