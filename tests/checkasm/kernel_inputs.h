// SPDX-License-Identifier: BSD-2-Clause
// Inputs for comparing kernels: uniform over all of int32, and values drawn from the points
// where fixed-point arithmetic goes wrong first (full scale, the wrap and saturation limits,
// the rounding edges of the 16-bit conversion), and a mix of both.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vedover::test {

inline const std::vector<int32_t> &extreme_values() {
    static const std::vector<int32_t> values = {
        0, 1, -1, 2, -2, INT32_MAX, INT32_MIN, INT32_MAX - 1, INT32_MIN + 1,
        1 << 28, -(1 << 28), (1 << 28) - 1, 1 << 30, -(1 << 30), (1 << 30) - 1,
        0x3FFF, 0x4000, -0x4000, -0x4001, 0x7FFF, 0x8000, -0x8000,
        32767 << 15, (32767 << 15) + 0x3FFF, (32767 << 15) + 0x4000, -32768 << 15,
        (-32768 << 15) - 0x4001, (-32768 << 15) - 0x4000, INT32_MAX - 0x3FFF, INT32_MIN + 0x4000,
    };
    return values;
}

enum class Fill { Random, Extreme, Mixed };

inline std::vector<int32_t> make_input(size_t n, Fill fill, std::mt19937 &rng) {
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    const auto &ext = extreme_values();
    std::uniform_int_distribution<size_t> pick(0, ext.size() - 1);
    std::vector<int32_t> v(n);
    for (auto &x : v) {
        const bool extreme = fill == Fill::Extreme || (fill == Fill::Mixed && (rng() & 1) != 0);
        x = extreme ? ext[pick(rng)] : any(rng);
    }
    return v;
}

template <typename T>
::testing::AssertionResult same_elements(const std::vector<T> &want, const std::vector<T> &got) {
    if (want.size() != got.size()) return ::testing::AssertionFailure() << "sizes differ";
    for (size_t i = 0; i < want.size(); ++i)
        if (want[i] != got[i])
            return ::testing::AssertionFailure()
                   << "element " << i << ": reference " << want[i] << ", kernel " << got[i];
    return ::testing::AssertionSuccess();
}

}  // namespace vedover::test
