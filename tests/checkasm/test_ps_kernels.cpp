// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo kernels of each vector path against the portable reference: random
// 32-bit words and extreme values (whose 64-bit sums wrap and whose results saturate), the
// hybrid filters of the tables and random ones, rotations, gains, all-pass links of each
// length, real matrices at full scale, and the transient detector's pseudo-float steps.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>

#include "checkasm/kernel_inputs.h"
#include "common/pseudo_float.h"
#include "sbr/ps_kernels.h"
#include "support/cpu_paths.h"
#include "tables/ps_dsp_tables.h"

namespace vedover::test {
namespace {

const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
constexpr int ROUNDS = 30;

template <typename T>
T filled(Fill fill, std::mt19937 &rng) {
    T value;
    const auto words = make_input(sizeof(T) / sizeof(int32_t), fill, rng);
    std::memcpy(&value, words.data(), sizeof(T));
    return value;
}

template <typename T>
std::vector<int32_t> words(const T &value) {
    const size_t bytes = sizeof(T);
    std::vector<int32_t> v(bytes / sizeof(int32_t));
    std::memcpy(v.data(), &value, sizeof(T));
    return v;
}

class PsKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const PsKernels &ref = PS_KERNELS_C;
    const PsKernels &simd = ps_kernels_for(GetParam());
    std::mt19937 rng{4242u + static_cast<uint32_t>(GetParam())};
};

TEST_P(PsKernelsOnPath, HybridFilterWithTheTablesAndRandomTaps) {
    const int32_t(*tables[])[13][2] = {PS_HYBRID_4, PS_HYBRID_8, PS_HYBRID_12};
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsSpan>(fill, rng);
            const auto random_taps = make_input(26, fill, rng);
            const int32_t(*taps[])[2] = {tables[r % 3][r % 4], reinterpret_cast<const int32_t(*)[2]>(random_taps.data())};
            for (const auto *g : taps) {
                PsBand want{}, got{};
                ref.hybrid_filter(x, g, want);
                simd.hybrid_filter(x, g, got);
                ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
            }
        }
}

TEST_P(PsKernelsOnPath, HybridHalves) {
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsSpan>(fill, rng);
            PsBand want_low{}, want_high{}, got_low{}, got_high{};
            ref.hybrid_halves(x, want_low, want_high);
            simd.hybrid_halves(x, got_low, got_high);
            ASSERT_TRUE(same_elements(words(want_low), words(got_low))) << "round " << r;
            ASSERT_TRUE(same_elements(words(want_high), words(got_high))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, RotateAndScale) {
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsBand>(fill, rng);
            const auto g = make_input(2, fill, rng);
            const auto gain = make_input(PS_SLOTS, fill, rng);
            PsBand want{}, got{};
            ref.rotate(x, g.data(), want);
            simd.rotate(x, g.data(), got);
            ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
            ref.scale(want, gain.data());
            simd.scale(got, gain.data());
            ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, AllpassLinkOfEveryLength) {
    using Lanes = int32_t[2][PS_LANES];
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS)
            for (int32_t length : {3, 4, 5}) {
                const auto v = make_input(PS_SLOTS * 2 * PS_LANES, fill, rng);
                const auto w = make_input((PS_LINK_LENGTH + PS_SLOTS) * 2 * PS_LANES, fill, rng);
                const auto g = make_input(2 * PS_LANES, fill, rng), a = make_input(PS_LANES, fill, rng);
                auto want_v = v, got_v = v, want_w = w, got_w = w;
                const auto *factor = reinterpret_cast<const int32_t(*)[PS_LANES]>(g.data());
                ref.allpass_link(reinterpret_cast<Lanes *>(want_v.data()), reinterpret_cast<Lanes *>(want_w.data()), length,
                                 factor, a.data());
                simd.allpass_link(reinterpret_cast<Lanes *>(got_v.data()), reinterpret_cast<Lanes *>(got_w.data()), length,
                                  factor, a.data());
                ASSERT_TRUE(same_elements(want_v, got_v)) << "round " << r << ", length " << length;
                ASSERT_TRUE(same_elements(want_w, got_w)) << "round " << r << ", length " << length;
            }
}

TEST_P(PsKernelsOnPath, MixByRealMatrices) {
    for (int r = 0; r < ROUNDS; ++r)
        for (Fill fill : FILLS) {
            const auto x = filled<PsBand>(fill, rng), d = filled<PsBand>(fill, rng);
            const auto h = make_input(4 * PS_SLOTS, fill, rng);
            const auto *matrices = reinterpret_cast<const int32_t(*)[PS_SLOTS]>(h.data());
            PsBand want_l{}, want_r{}, got_l{}, got_r{};
            ref.mix_real(matrices, x, d, want_l, want_r);
            simd.mix_real(matrices, x, d, got_l, got_r);
            ASSERT_TRUE(same_elements(words(want_l), words(got_l))) << "round " << r;
            ASSERT_TRUE(same_elements(words(want_r), words(got_r))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, MixAtTheSaturationEdges) {
    // sums within a few units of where the rounded result leaves 32 bits, either side: left
    // 2^61 - 2^30 + 2^29 + k, right -2^61 - 2^29 + k, for k = -16 .. 15 over the slots
    int32_t h[4][PS_SLOTS];
    PsBand x{}, d{};
    for (int32_t n = 0; n < PS_SLOTS; ++n) {
        h[0][n] = h[1][n] = 1 << 30;
        h[2][n] = h[3][n] = 1;
        x.re[n] = INT32_MAX, x.im[n] = INT32_MIN;
        d.re[n] = (1 << 29) + n - 16, d.im[n] = -(1 << 29) + n - 16;
    }
    // the right channel takes x's parts the other way round
    PsBand x_right{};
    for (int32_t n = 0; n < PS_SLOTS; ++n) x_right.re[n] = INT32_MIN, x_right.im[n] = INT32_MAX;
    for (const PsBand *in : {&x, &x_right}) {
        PsBand want_l{}, want_r{}, got_l{}, got_r{};
        ref.mix_real(h, *in, d, want_l, want_r);
        simd.mix_real(h, *in, d, got_l, got_r);
        ASSERT_TRUE(same_elements(words(want_l), words(got_l)));
        ASSERT_TRUE(same_elements(words(want_r), words(got_r)));
    }
}

// A pseudo-float at or above zero in normal form: zero, or a mantissa of 2^29 .. 2^30 (its ends
// among them) with an exponent near zero, near the cut to zero, or near another value's.
PFloat detector_value(std::mt19937 &rng, int32_t near_e) {
    const uint32_t pick = rng() % 16;
    if (pick == 0) return PF_ZERO;
    const int32_t m = pick == 1 ? (1 << 29) : pick == 2 ? (1 << 30) - 1
                                                      : (1 << 29) + static_cast<int32_t>(rng() % (1u << 29));
    const int32_t e = pick < 6 ? PF_MIN_EXP + static_cast<int32_t>(rng() % 4)
                    : pick < 10 ? near_e + static_cast<int32_t>(rng() % 84) - 42
                                : static_cast<int32_t>(rng() % 80) - 60;
    return PFloat{m, e};
}

TEST_P(PsKernelsOnPath, TransientDetector) {
    // powers at random, in bursts over a quiet band (so that the gains dip below one), equal
    // to the peak (no distance), at the cut to zero, where a decay ends, and just above a
    // smoothed power whose mantissa is all ones (the smoothing's rounding carries into a new bit)
    for (int r = 0; r < 5 * ROUNDS; ++r) {
        PFloat state[3][PS_LANES], power[PS_SLOTS][PS_LANES];
        const int32_t level = static_cast<int32_t>(rng() % 60) - 40;
        for (auto &row : state)
            for (auto &v : row) v = detector_value(rng, level);
        for (int32_t n = 0; n < PS_SLOTS; ++n)
            for (int32_t b = 0; b < PS_LANES; ++b) {
                const uint32_t kind = (static_cast<uint32_t>(r) + b) % 5;
                if (kind == 4 && n == 0) state[2][b] = PFloat{(1 << 30) - 1, level};
                power[n][b] = kind == 4   ? PFloat{(1 << 29) + (n == 0 ? 1 : static_cast<int32_t>(rng() % 4)), level + 1}
                              : kind == 0 ? detector_value(rng, level)
                              : kind == 1 ? (rng() % 8 == 0 ? PFloat{(1 << 29) + 77, level + 20} : PFloat{1 << 29, level})
                              : kind == 2 ? (n < 2 ? state[0][b] : power[n - 1][b])
                                          : (rng() % 3 == 0 ? PF_ZERO : PFloat{(1 << 30) - 1, PF_MIN_EXP});
            }
        PFloat want_state[3][PS_LANES], got_state[3][PS_LANES];
        std::memcpy(want_state, state, sizeof(state));
        std::memcpy(got_state, state, sizeof(state));
        int32_t want[PS_LANES][PS_SLOTS], got[PS_LANES][PS_SLOTS];
        ref.transient(want_state, power, want);
        simd.transient(got_state, power, got);
        ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
        ASSERT_TRUE(same_elements(words(want_state), words(got_state))) << "round " << r;
    }
}

TEST_P(PsKernelsOnPath, EnergyAddedToPower) {
    // samples of every size (full scale both ways: a sum of squares of 2^63; any number of
    // leading zeros), added to powers of zero, of any size and of about the energy's own
    // (where the sum carries a bit)
    for (int r = 0; r < 4 * ROUNDS; ++r)
        for (Fill fill : FILLS) {
            auto x = filled<PsBand>(fill, rng);
            if (r % 2 == 1)
                for (int32_t n = 0; n < PS_SLOTS; ++n)
                    x.re[n] >>= rng() % 32, x.im[n] = r % 4 == 1 ? 0 : x.im[n] >> (rng() % 32);
            PFloat want[PS_SLOTS], got[PS_SLOTS];
            for (int32_t n = 0; n < PS_SLOTS; ++n) {
                const uint64_t e = static_cast<uint64_t>(static_cast<int64_t>(x.re[n]) * x.re[n]) +
                                   static_cast<uint64_t>(static_cast<int64_t>(x.im[n]) * x.im[n]);
                const int32_t own = e < 4 ? 0 : static_cast<int32_t>(std::bit_width(e >> 1)) - 30;
                want[n] = got[n] = detector_value(rng, own);
            }
            ref.add_energy(x, want);
            simd.add_energy(x, got);
            ASSERT_TRUE(same_elements(words(want), words(got))) << "round " << r;
        }
}

TEST_P(PsKernelsOnPath, QmfBandOutOfTheSlotsAndBack) {
    // every band, the edge ones included; a store touches its band and nothing else
    using Slots = int32_t[PS_SLOTS][PS_QMF_BANDS][2];
    auto matrix = make_input(sizeof(Slots) / sizeof(int32_t), Fill::Random, rng);
    auto *m = reinterpret_cast<Slots *>(matrix.data());
    for (int32_t b = 0; b < PS_QMF_BANDS; ++b) {
        PsBand want{}, got{};
        ref.load_qmf(*m, b, want);
        simd.load_qmf(*m, b, got);
        ASSERT_TRUE(same_elements(words(want), words(got))) << "band " << b;
        const auto x = filled<PsBand>(Fill::Mixed, rng);
        auto want_m = matrix, got_m = matrix;
        ref.store_qmf(*reinterpret_cast<Slots *>(want_m.data()), b, x);
        simd.store_qmf(*reinterpret_cast<Slots *>(got_m.data()), b, x);
        ASSERT_TRUE(same_elements(want_m, got_m)) << "band " << b;
    }
}

TEST_P(PsKernelsOnPath, BandsSideBySideAndBack) {
    using Lanes = int32_t[2][PS_LANES];
    for (int r = 0; r < ROUNDS; ++r) {
        PsBand bands[PS_LANES];
        for (auto &b : bands) b = filled<PsBand>(Fill::Mixed, rng);
        std::vector<int32_t> want(PS_SLOTS * 2 * PS_LANES), got(want.size());
        ref.to_lanes(bands, reinterpret_cast<Lanes *>(want.data()));
        simd.to_lanes(bands, reinterpret_cast<Lanes *>(got.data()));
        ASSERT_TRUE(same_elements(want, got)) << "round " << r;
        const auto v = make_input(want.size(), Fill::Random, rng);
        PsBand want_bands[PS_LANES], got_bands[PS_LANES];
        ref.from_lanes(reinterpret_cast<const Lanes *>(v.data()), want_bands);
        simd.from_lanes(reinterpret_cast<const Lanes *>(v.data()), got_bands);
        ASSERT_TRUE(same_elements(words(want_bands), words(got_bands))) << "round " << r;
    }
}

TEST_P(PsKernelsOnPath, RecordIsThePathAsked) {
    const bool x86 = cpu_path_name(GetParam())[0] != 'n';
    EXPECT_STREQ(simd.name, GetParam() == CPU_PATH_C ? "c" : !x86 ? "neon" : GetParam() >= CPU_PATH_AVX2 ? "avx2" : "sse4.1");
}

INSTANTIATE_TEST_SUITE_P(Paths, PsKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
