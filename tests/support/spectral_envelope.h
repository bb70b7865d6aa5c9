// SPDX-License-Identifier: BSD-2-Clause
// Compares the spectral envelopes of two PCM streams band by band, for output that cannot
// match sample by sample (substituted noise: every decoder draws its own). Both are cut into
// 2048-sample Hann frames (hop 1024); each frame's power spectrum is summed into bands of a
// third of an octave from 100 Hz; cells within 60 dB of the reference's loudest cell of the
// channel are compared in dB.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "support/fft.h"

namespace vedover::test {

struct EnvelopeDifference {
    double median_abs_db = 0;  // median |ours - ref|
    double p95_abs_db = 0;     // 95th percentile of |ours - ref|
    double mean_db = 0;        // mean of ours - ref: the level bias
    size_t cells = 0;
};

namespace envelope_detail {

constexpr size_t FRAME = 2048;
constexpr size_t HOP = 1024;

inline std::vector<size_t> band_edges(int rate) {
    std::vector<size_t> edges = {0};
    for (double f = 100.0; f < rate / 2.0; f *= std::pow(2.0, 1.0 / 3.0)) {
        const auto k = static_cast<size_t>(std::nearbyint(f * FRAME / rate));  // ties to even
        if (k > edges.back()) edges.push_back(k);
    }
    edges.push_back(FRAME / 2 + 1);
    return edges;
}

// dB per frame and band of channel c of n frames of interleaved PCM.
inline std::vector<std::vector<double>> envelope(const std::vector<int16_t> &pcm, int channels,
                                                 int c, size_t n, int rate) {
    std::vector<std::vector<double>> out;
    if (n < FRAME) return out;
    const std::vector<size_t> edges = band_edges(rate);
    std::vector<std::complex<double>> x(FRAME);
    for (size_t start = 0; start + FRAME <= n; start += HOP) {
        for (size_t i = 0; i < FRAME; ++i) {
            const double hann = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / (FRAME - 1));
            x[i] = pcm[(start + i) * static_cast<size_t>(channels) + static_cast<size_t>(c)] * hann;
        }
        fft(x);
        std::vector<double> row;
        for (size_t b = 0; b + 1 < edges.size(); ++b) {
            double power = 0;
            for (size_t k = edges[b]; k < edges[b + 1]; ++k) power += std::norm(x[k]);
            row.push_back(10 * std::log10(power + 1e-3));
        }
        out.push_back(row);
    }
    return out;
}

// Linear interpolation between the closest ranks of the sorted values.
inline double percentile(const std::vector<double> &sorted, double q) {
    const double pos = q / 100 * static_cast<double>(sorted.size() - 1);
    const auto lo = static_cast<size_t>(pos);
    const size_t hi = std::min(lo + 1, sorted.size() - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

}  // namespace envelope_detail

inline EnvelopeDifference compare_envelopes(const std::vector<int16_t> &ours,
                                            const std::vector<int16_t> &ref, int channels,
                                            int rate) {
    using namespace envelope_detail;
    const size_t n = std::min(ours.size(), ref.size()) / static_cast<size_t>(channels);
    std::vector<double> diffs;
    for (int c = 0; c < channels; ++c) {
        const auto a = envelope(ours, channels, c, n, rate);
        const auto b = envelope(ref, channels, c, n, rate);
        double loudest = -1e300;
        for (const auto &row : b) loudest = std::max(loudest, *std::max_element(row.begin(), row.end()));
        for (size_t f = 0; f < b.size(); ++f)
            for (size_t k = 0; k < b[f].size(); ++k)
                if (b[f][k] > loudest - 60) diffs.push_back(a[f][k] - b[f][k]);
    }
    EnvelopeDifference d;
    d.cells = diffs.size();
    if (diffs.empty()) return d;
    std::vector<double> magnitudes;
    for (double v : diffs) {
        d.mean_db += v;
        magnitudes.push_back(std::abs(v));
    }
    d.mean_db /= static_cast<double>(diffs.size());
    std::sort(magnitudes.begin(), magnitudes.end());
    d.median_abs_db = percentile(magnitudes, 50);
    d.p95_abs_db = percentile(magnitudes, 95);
    return d;
}

}  // namespace vedover::test
