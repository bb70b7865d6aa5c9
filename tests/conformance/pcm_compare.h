// SPDX-License-Identifier: BSD-2-Clause
// Fidelity of decoded PCM against a reference decoder's PCM.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace vedover::test {

struct Fidelity {
    int max_diff = 0;
    double rms = 0;
    double identical = 0;  // share of identical samples, 0..1
};

inline Fidelity compare_pcm(const std::vector<int16_t> &ref, const std::vector<int16_t> &out) {
    Fidelity f;
    const size_t n = std::min(ref.size(), out.size());
    double squares = 0;
    size_t same = 0;
    for (size_t i = 0; i < n; ++i) {
        const int d = std::abs(ref[i] - out[i]);
        f.max_diff = std::max(f.max_diff, d);
        squares += static_cast<double>(d) * d;
        same += d == 0;
    }
    f.rms = n ? std::sqrt(squares / static_cast<double>(n)) : 0;
    f.identical = n ? static_cast<double>(same) / static_cast<double>(n) : 0;
    return f;
}

}  // namespace vedover::test
