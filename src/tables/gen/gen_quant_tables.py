#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/quant_tables.{h,cpp}: the |q|^(4/3) table and the quarter-step gains.

Usage: gen_quant_tables.py [OUTPUT_DIR]   (default: src/tables)

POW43_TABLE[x] = floor(4096 * x^(4/3)) computed exactly as the integer cube root of
4096^3 * x^4, so perfect cubes come out exact. POW2_QUARTER[k + 3] = floor(2^(k/4) * 2^28)
for k = -3..3, computed exactly as the integer fourth root of 2^(112 + k).
"""
import tablegen

POW43_SIZE = 1026


def iroot(n, k):
    """Largest integer r with r**k <= n."""
    r = int(round(n ** (1.0 / k)))  # float estimate, corrected exactly below
    while r ** k > n:
        r -= 1
    while (r + 1) ** k <= n:
        r += 1
    return r


def pow43():
    return [iroot(4096 ** 3 * x ** 4, 3) for x in range(POW43_SIZE)]


def pow43_normalised():
    """x^(4/3) as mantissa * 2^(exponent - 29), mantissa in [2^29, 2^30), rounded to nearest:
    30 significant bits, so that small values with large scale factors keep their precision."""
    mantissas, exponents = [0], [0]
    for x in range(1, POW43_SIZE):
        e = (iroot(x ** 4, 3)).bit_length() - 1  # floor(log2(x^(4/3)))
        n = x ** 4 * 2 ** (3 * (29 - e))  # (mantissa)^3 before rounding
        m = iroot(n, 3)
        if (2 * m + 1) ** 3 <= 8 * n:
            m += 1
        if m == 2 ** 30:
            m, e = 2 ** 29, e + 1
        assert 2 ** 29 <= m < 2 ** 30
        mantissas.append(m)
        exponents.append(e)
    return mantissas, exponents


def pow2_quarter():
    return [iroot(2 ** (112 + k), 4) for k in range(-3, 4)]


def write(out_dir):
    table = pow43()
    gains = pow2_quarter()
    mantissas, exponents = pow43_normalised()
    assert mantissas[8] == 2 ** 29 and exponents[8] == 4
    assert table[8] == 65536 and table[1000] == 40960000 and table[1025] == 42330990
    assert gains == [159612677, 189812531, 225726412, 268435456, 319225354, 379625062,
                     451452825], gains
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// Inverse quantisation tables.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int POW43_SIZE = %d;" % POW43_SIZE, "",
        "// POW43_TABLE[x], x = 0..1025: largest integer not above 4096 * x^(4/3), i.e.",
        "// x^(4/3) with 12 fractional bits, exact for perfect cubes.",
        "extern const int32_t POW43_TABLE[POW43_SIZE];", "",
        "// POW43_MANTISSA[x] * 2^(POW43_EXPONENT[x] - 29) = x^(4/3), x = 1..1025: the mantissa in",
        "// [2^29, 2^30) rounded to nearest, 30 significant bits (entry 0 is 0).",
        "extern const int32_t POW43_MANTISSA[POW43_SIZE];",
        "extern const int8_t POW43_EXPONENT[POW43_SIZE];", "",
        "// POW2_QUARTER[k + 3], k = -3..3: 2^(k/4) in Q28, rounded down.",
        "extern const int32_t POW2_QUARTER[7];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/quant_tables.h"')
    for ctype, name, values, per_line in [("int32_t", "POW43_TABLE", table, 8),
                                          ("int32_t", "POW43_MANTISSA", mantissas, 8),
                                          ("int8_t", "POW43_EXPONENT", exponents, 16)]:
        source += tablegen.c_array(ctype, name, values, per_line, dims="[POW43_SIZE]") + [""]
    source += tablegen.c_array("int32_t", "POW2_QUARTER", gains, len(gains)) + [""]
    tablegen.write_pair(out_dir, "quant_tables", header, source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
