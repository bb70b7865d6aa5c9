// SPDX-License-Identifier: BSD-2-Clause
// Correlation of the left and right channels of a stereo stream above a frequency, where
// substituted noise bands usually lie: Re(sum L conj R) / sqrt(sum |L|^2 sum |R|^2) over the
// DFT bins at or above it. 1 for the same signal in both channels, about 0 for independent
// noise. The DFT is taken over the zero-padded stream (a power of two long), which samples
// the same spectrum more densely.
#pragma once

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "support/fft.h"

namespace vedover::test {

inline double hf_correlation(const std::vector<int16_t> &stereo, int rate, double from_hz = 6000) {
    const size_t n = stereo.size() / 2;
    const size_t size = next_power_of_two(n);
    std::vector<std::complex<double>> left(size), right(size);
    for (size_t i = 0; i < n; ++i) {
        left[i] = stereo[2 * i];
        right[i] = stereo[2 * i + 1];
    }
    fft(left);
    fft(right);
    double cross = 0, left_power = 0, right_power = 0;
    for (size_t k = 0; k <= size / 2; ++k) {
        if (static_cast<double>(k) * rate / static_cast<double>(size) < from_hz) continue;
        cross += std::real(left[k] * std::conj(right[k]));
        left_power += std::norm(left[k]);
        right_power += std::norm(right[k]);
    }
    const double den = std::sqrt(left_power * right_power);
    return den > 0 ? cross / den : 0.0;
}

}  // namespace vedover::test
