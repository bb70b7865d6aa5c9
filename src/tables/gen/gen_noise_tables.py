#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Generates src/tables/noise_tables.{h,cpp}: the first guess of the inverse square root that
normalises a band of substituted noise.

Usage: gen_noise_tables.py [OUTPUT_DIR]   (default: src/tables)

INV_SQRT_GUESS[i], i = 0..47, covers the mantissas u / 2^30 in [1 + i/16, 1 + (i+1)/16) of
the interval [1, 4): round(2^30 / sqrt(m)) at the midpoint m of its step, computed exactly as
the integer square root. The guess is within 1.6 %; one Newton step leaves a relative error
below 4e-4.
"""
import math

import tablegen

STEPS_PER_UNIT = 16
FIRST = STEPS_PER_UNIT          # mantissa 1.0 in steps
SIZE = 3 * STEPS_PER_UNIT       # [1, 4)


def inv_sqrt_guess():
    values = []
    for i in range(SIZE):
        # midpoint (2 (FIRST + i) + 1) / (2 STEPS_PER_UNIT); 2^30 / sqrt(mid), rounded
        num, den = 2 * STEPS_PER_UNIT, 2 * (FIRST + i) + 1
        # round(2^30 sqrt(num/den)) = floor(sqrt(2^60 num / den) + 1/2)
        scaled = math.isqrt(4 * 2 ** 60 * num // den)  # 2 * 2^30 sqrt(num/den), floored
        values.append((scaled + 1) // 2)
    return values


def write(out_dir):
    guesses = inv_sqrt_guess()
    assert all(2 ** 29 < v <= 2 ** 30 for v in guesses)
    head = [tablegen.generated_by(__file__, ". Do not edit; rerun the generator.")]
    header = head + [
        "//",
        "// Noise substitution tables.",
    ] + tablegen.header_start("<cstdint>") + [
        "inline constexpr int INV_SQRT_STEPS_PER_UNIT = %d;" % STEPS_PER_UNIT,
        "inline constexpr int INV_SQRT_GUESS_SIZE = %d;" % SIZE, "",
        "// INV_SQRT_GUESS[i]: 1 / sqrt(m) in Q30, rounded, at the midpoint m of the mantissa",
        "// step [1 + i/16, 1 + (i+1)/16) of [1, 4); the start of a Newton iteration.",
        "extern const int32_t INV_SQRT_GUESS[INV_SQRT_GUESS_SIZE];", "",
    ] + tablegen.NAMESPACE_END
    source = head + tablegen.source_start('"tables/noise_tables.h"')
    source += tablegen.c_array("int32_t", "INV_SQRT_GUESS", guesses, 6,
                               dims="[INV_SQRT_GUESS_SIZE]") + [""]
    tablegen.write_pair(out_dir, "noise_tables", header, source + tablegen.NAMESPACE_END)


if __name__ == "__main__":
    write(tablegen.output_dir(__file__))
