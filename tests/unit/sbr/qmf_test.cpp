// SPDX-License-Identifier: BSD-2-Clause
// The QMF banks: analysis at the core rate then synthesis at twice the rate, with the high
// half of the bands empty, gives the core signal back, delayed and interpolated.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "sbr/sbr_kernels.h"
#include "sbr/sbr_qmf.h"

namespace vedover {
namespace {

constexpr double PI = 3.14159265358979323846;
// output samples: 578 of the analysis and synthesis banks, and the 6 slots of 64 by which the
// synthesis reads the low band later than the analysis writes it (where the HF generator
// looks back)
constexpr int QMF_DELAY = 578 + 6 * 64;
constexpr int FRAMES = 6;

struct Tone {
    double cycles_per_core_sample, amplitude, phase;
};
constexpr Tone TONES[] = {{0.0131, 3000, 0.1}, {0.071, 6000, 1.0}, {0.1234, 4000, 2.0},
                          {0.19, 2500, 0.5}, {0.2371, 1500, 0.3}};

double tones_at(double core_time) {
    double v = 0;
    for (const Tone &t : TONES)
        v += t.amplitude * std::sin(2 * PI * t.cycles_per_core_sample * core_time + t.phase);
    return v;
}

// Signal to error ratio (dB) of the round trip over the settled frames, output compared
// with the tones at half-sample steps, `delay` output samples late.
double round_trip_snr(int delay) {
    auto state = std::make_unique<SbrChannelState>();
    std::memset(state.get(), 0, sizeof(SbrChannelState));
    const SbrKernels &kernels = sbr_kernels_for(CPU_PATH_C);
    int32_t core[1024], out[2048];
    double signal = 0, error = 0;
    for (int f = 0; f < FRAMES; ++f) {
        for (int i = 0; i < 1024; ++i) core[i] = static_cast<int32_t>(std::lround(tones_at(1024 * f + i) * 32768));
        sbr_analysis(*state, core, 32, kernels);
        sbr_synthesis(*state, 32, 0, out, kernels);
        if (f < 2) continue;
        for (int i = 0; i < 2048; ++i) {
            const double ref = tones_at((2048.0 * f + i - delay) / 2) * 32768;
            signal += ref * ref;
            error += (out[i] - ref) * (out[i] - ref);
        }
    }
    return 10 * std::log10(signal / error);
}

TEST(SbrQmf, RoundTripReconstructsTheCoreDelayed) {
    const double snr = round_trip_snr(QMF_DELAY);
    EXPECT_GT(snr, 45.0) << "round trip SNR " << snr << " dB";
    // one sample either side is far worse: the delay is exactly this
    EXPECT_LT(round_trip_snr(QMF_DELAY - 1), snr - 10);
    EXPECT_LT(round_trip_snr(QMF_DELAY + 1), snr - 10);
    std::printf("QMF round trip: delay %d output samples, SNR %.1f dB\n", QMF_DELAY, snr);
}

}  // namespace
}  // namespace vedover
