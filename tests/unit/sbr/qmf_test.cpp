// SPDX-License-Identifier: BSD-2-Clause
// The QMF banks: analysis at the core rate then synthesis at twice the rate, with the high
// half of the bands empty, gives the core signal back, delayed and interpolated; the
// modulations through the FFT are their definitions in double precision, within a few units,
// for random subband samples and for the loudest a full-scale core gives (those run again at
// a coarser scale, and nothing saturates).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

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
    EXPECT_GT(snr, 60.0) << "round trip SNR " << snr << " dB";
    // one sample either side is far worse: the delay is exactly this
    EXPECT_LT(round_trip_snr(QMF_DELAY - 1), snr - 10);
    EXPECT_LT(round_trip_snr(QMF_DELAY + 1), snr - 10);
    std::printf("QMF round trip: delay %d output samples, SNR %.1f dB\n", QMF_DELAY, snr);
}


// ---- the modulations against their definitions ------------------------------------------

struct Error {
    double max = 0, squares = 0;
    int count = 0;
    void add(double d) {
        max = std::fmax(max, std::fabs(d));
        squares += d * d;
        ++count;
    }
    double rms() const { return std::sqrt(squares / count); }
};

// X_k = 1/16 sum_n u[n] e^(i pi/64 (k + 1/2)(2n - 1/2)), against the kernel's, for each slot
// of the batch
Error analysis_error(const std::vector<int32_t> &u) {
    constexpr int B = SBR_ANALYSIS_BATCH;
    std::vector<int32_t> out(B * 64);
    const int32_t *u_rows[B];
    int32_t *out_rows[B];
    for (int s = 0; s < B; ++s) u_rows[s] = &u[64 * s], out_rows[s] = &out[64 * s];
    SBR_KERNELS_C.analysis_transform(u_rows, out_rows, 32);
    Error e;
    for (int s = 0; s < B; ++s)
        for (int k = 0; k < 32; ++k) {
            double re = 0, im = 0;
            for (int n = 0; n < 64; ++n) {
                const double a = PI / 64 * (k + 0.5) * (2 * n - 0.5);
                re += u[64 * s + n] * std::cos(a) / 16;
                im += u[64 * s + n] * std::sin(a) / 16;
            }
            e.add(out[64 * s + 2 * k] - re);
            e.add(out[64 * s + 2 * k + 1] - im);
        }
    return e;
}

// v[n] = 2 sum_k Re(X_k e^(i pi/128 (k + 1/2)(2n - 255))), against the kernel's
Error synthesis_error(const std::vector<int32_t> &in) {
    constexpr int B = SBR_SYNTHESIS_BATCH;
    std::vector<int32_t> v(B * 128);
    const int32_t *in_rows[B];
    int32_t *v_rows[B];
    for (int s = 0; s < B; ++s) in_rows[s] = &in[128 * s], v_rows[s] = &v[128 * s];
    SBR_KERNELS_C.synthesis_transform(in_rows, v_rows);
    Error e;
    for (int s = 0; s < B; ++s)
        for (int n = 0; n < 128; ++n) {
            double want = 0;
            for (int k = 0; k < 64; ++k) {
                const double b = PI / 128 * (k + 0.5) * (2 * n - 255);
                want += 2 * (in[128 * s + 2 * k] * std::cos(b) - in[128 * s + 2 * k + 1] * std::sin(b));
            }
            e.add(v[128 * s + n] - want);
        }
    return e;
}

std::vector<int32_t> random_words(size_t n, int32_t bound, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> any(-bound, bound);
    std::vector<int32_t> v(n);
    for (auto &x : v) x = any(rng);
    return v;
}

// The analysis window's output and the low band of a core at full scale: a square wave
// (every sample +-32767, the loudest), one slot's worth of windows per batch slot.
struct FullScale {
    std::vector<int32_t> u = std::vector<int32_t>(SBR_ANALYSIS_BATCH * 64);
    std::vector<int32_t> bands = std::vector<int32_t>(SBR_SYNTHESIS_BATCH * 128);
};
FullScale full_scale_core(int period) {
    auto state = std::make_unique<SbrChannelState>();
    std::memset(state.get(), 0, sizeof(SbrChannelState));
    int32_t core[1024];
    for (int f = 0; f < 3; ++f) {
        for (int i = 0; i < 1024; ++i) core[i] = ((1024 * f + i) / period) % 2 != 0 ? 32767 << 15 : -(32767 << 15);
        sbr_analysis(*state, core, 32, SBR_KERNELS_C);
    }
    FullScale fs;
    for (int s = 0; s < SBR_ANALYSIS_BATCH; ++s) SBR_KERNELS_C.analysis_window(state->analysis_x, &fs.u[64 * s]);
    // the low band as it is, and again as a high band as loud as it
    for (int s = 0; s < SBR_SYNTHESIS_BATCH; ++s)
        for (int i = 0; i < 64; ++i)
            fs.bands[128 * s + i] = fs.bands[128 * s + 64 + i] = (&state->x_low[SBR_HF_GEN_DELAY + 4 * s][0][0])[i];
    return fs;
}

struct ModulationCase {
    const char *input;
    Error error;
    double max, rms;  // the bounds, in units of the output
};

// Random windowed values as a loud stream gives them (below 2^27: they run at the finest scale)
// and those of a full-scale square wave, the loudest core (near the bound: they run again at
// the coarsest); a few units of error at most, no saturation (that would be millions).
TEST(SbrQmf, AnalysisModulationIsItsDefinition) {
    const ModulationCase cases[] = {
        {"random below 2^27", analysis_error(random_words(SBR_ANALYSIS_BATCH * 64, 1 << 27, 1)), 1.5, 0.5},
        {"square wave, period 6", analysis_error(full_scale_core(3).u), 5.0, 2.0},
        {"square wave, period 128", analysis_error(full_scale_core(64).u), 5.0, 2.0},
    };
    for (const ModulationCase &c : cases) {
        EXPECT_LT(c.error.max, c.max) << c.input;
        EXPECT_LT(c.error.rms(), c.rms) << c.input;
        std::printf("analysis, %s: max error %.2f, RMS %.3f\n", c.input, c.error.max, c.error.rms());
    }
}

// Random subband samples in every band as a loud mix gives them (at the fine scale), and the
// low band of a full-scale square wave together with a high band as loud (twice full scale at
// the output: they run again at the coarse scale, half as precise).
TEST(SbrQmf, SynthesisModulationIsItsDefinition) {
    const ModulationCase cases[] = {
        {"random below 2^24", synthesis_error(random_words(SBR_SYNTHESIS_BATCH * 128, 1 << 24, 2)), 12.0, 3.0},
        {"square wave, period 6", synthesis_error(full_scale_core(3).bands), 24.0, 6.0},
        {"square wave, period 128", synthesis_error(full_scale_core(64).bands), 24.0, 6.0},
    };
    for (const ModulationCase &c : cases) {
        EXPECT_LT(c.error.max, c.max) << c.input;
        EXPECT_LT(c.error.rms(), c.rms) << c.input;
        std::printf("synthesis, %s: max error %.2f, RMS %.3f\n", c.input, c.error.max, c.error.rms());
    }
}

}  // namespace
}  // namespace vedover
