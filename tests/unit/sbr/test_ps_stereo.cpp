// SPDX-License-Identifier: BSD-2-Clause
// The stereo synthesis of parametric stereo on synthetic QMF frames: a copy before any
// parameters, intensity and coherence as the parameters ask in every configuration, the
// phase rotation, ducking at an onset, the last image held through frames without
// parameters, the same bytes on every CPU path and with the left channel in place, and
// with the bands above the signal's high end left out.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sbr/ps_stereo.h"
#include "support/cpu_paths.h"

namespace vedover {
namespace {

struct Frame {
    int32_t v[PS_SLOTS][PS_QMF_BANDS][2];
};

struct Stream {
    std::unique_ptr<PsState> state = std::make_unique<PsState>();
    std::vector<Frame> mono, left, right;
};

uint32_t seed = 1;
int32_t noise(int32_t amplitude) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>(static_cast<int64_t>(static_cast<int32_t>(seed)) * amplitude >> 31);
}

Frame noise_frame(int32_t amplitude) {
    Frame f{};
    for (auto &slot : f.v)
        for (auto &x : slot) x[0] = noise(amplitude), x[1] = noise(amplitude);
    return f;
}

PsFrameData parameters(int iid_mode, int icc_mode, int iid, int icc) {
    PsFrameData f{};
    f.present = 1;
    f.header = PsHeader{1, static_cast<uint8_t>(iid_mode), 1, static_cast<uint8_t>(icc_mode), 0};
    f.num_env = 1;
    f.border[0] = PS_SLOTS - 1;
    for (int b = 0; b < PS_MAX_PAR; ++b) f.iid[0][b] = static_cast<int8_t>(iid), f.icc[0][b] = static_cast<int8_t>(icc);
    return f;
}

void decode(Stream &run, const Frame &mono, const PsFrameData &params) {
    run.mono.push_back(mono);
    run.left.emplace_back();
    run.right.emplace_back();
    // the split bands' next slots: the start of the frame itself, so that only the frame's
    // last six slots see something else than the next frame would give
    ps_apply(*run.state, params, run.mono.back().v, run.mono.back().v, run.left.back().v, run.right.back().v, PS_QMF_BANDS,
             CPU_PATH_C);
}

using C = std::complex<double>;
C at(const std::vector<Frame> &m, int frame, int slot, int band) {
    return {static_cast<double>(m[frame].v[slot][band][0]), static_cast<double>(m[frame].v[slot][band][1])};
}

// Frames that take every way through the synthesis: both configurations and a switch
// between them, two envelopes, phase parameters, a held frame, a loud onset.
std::vector<PsFrameData> varied_parameters() {
    std::vector<PsFrameData> frames;
    for (int i = 0; i < 8; ++i) {
        PsFrameData p = parameters(i < 4 ? 1 : 2, i < 4 ? 4 : 5, (i * 5) % 15 - 7, i % 8);
        p.num_env = 2;
        p.border[0] = static_cast<uint8_t>(4 + 3 * i), p.border[1] = PS_SLOTS - 1;
        for (int b = 0; b < PS_MAX_PAR; ++b) p.iid[1][b] = static_cast<int8_t>(b % 15 - 7), p.icc[1][b] = static_cast<int8_t>(b % 8);
        p.enable_ipdopd = i % 3 == 1 ? 1 : 0;
        for (int e = 0; e < 2; ++e)
            for (int b = 0; b < PS_MAX_PHASE_PAR; ++b) p.ipd[e][b] = static_cast<int8_t>((b + e) % 8), p.opd[e][b] = static_cast<int8_t>(b % 5);
        p.held = i == 6 ? 1 : 0;
        frames.push_back(p);
    }
    return frames;
}

TEST(PsStereo, EveryPathAndTheLeftChannelInPlaceGiveTheSameBytes) {
    const std::vector<PsFrameData> frames = varied_parameters();
    std::vector<Frame> mono;
    seed = 11;
    for (size_t f = 0; f < frames.size(); ++f) mono.push_back(noise_frame(f == 5 ? 1 << 28 : 1 << 20));
    auto run = [&](CpuPath path, bool in_place) {
        auto state = std::make_unique<PsState>();
        std::vector<Frame> out(2 * frames.size());
        for (size_t f = 0; f < frames.size(); ++f) {
            Frame &left = out[2 * f], &right = out[2 * f + 1];
            const Frame *next = &mono[f + 1 < mono.size() ? f + 1 : f];
            if (in_place) {
                left = mono[f];
                ps_apply(*state, frames[f], left.v, next->v, left.v, right.v, PS_QMF_BANDS, path);
            } else {
                ps_apply(*state, frames[f], mono[f].v, next->v, left.v, right.v, PS_QMF_BANDS, path);
            }
        }
        return out;
    };
    const std::vector<Frame> reference = run(CPU_PATH_C, false);
    for (CpuPath path : test::runnable_cpu_paths())
        for (bool in_place : {false, true}) {
            const std::vector<Frame> got = run(path, in_place);
            for (size_t f = 0; f < got.size(); ++f)
                ASSERT_EQ(std::memcmp(&got[f], &reference[f], sizeof(Frame)), 0)
                    << test::cpu_path_name(path) << (in_place ? " in place" : "") << ", frame " << f / 2 << (f % 2 ? " right" : " left");
        }
}

TEST(PsStereo, BandsAboveTheHighEndLeftOutGiveTheSameBandsBelowIt) {
    // the high end moves down (the bands above it still ring out of their delay lines), up
    // and down again, in both configurations; every band below it is as with all bands kept
    const std::vector<PsFrameData> frames = varied_parameters();
    const int32_t high_end[] = {64, 45, 45, 30, 50, 64, 20, 40};
    std::vector<Frame> mono;
    seed = 23;
    for (size_t f = 0; f < frames.size(); ++f) {
        mono.push_back(noise_frame(1 << 22));
        for (auto &slot : mono.back().v)
            for (int32_t b = high_end[f]; b < PS_QMF_BANDS; ++b) slot[b][0] = slot[b][1] = 0;
    }
    for (CpuPath path : test::runnable_cpu_paths()) {
        auto all = std::make_unique<PsState>(), cut = std::make_unique<PsState>();
        for (size_t f = 0; f < frames.size(); ++f) {
            const Frame *next = &mono[f + 1 < mono.size() ? f + 1 : f];
            auto want = std::make_unique<Frame[]>(2), got = std::make_unique<Frame[]>(2);
            ps_apply(*all, frames[f], mono[f].v, next->v, want[0].v, want[1].v, PS_QMF_BANDS, path);
            ps_apply(*cut, frames[f], mono[f].v, next->v, got[0].v, got[1].v, high_end[f], path);
            for (int c = 0; c < 2; ++c)
                for (int32_t n = 0; n < PS_SLOTS; ++n)
                    ASSERT_EQ(std::memcmp(got[c].v[n], want[c].v[n], sizeof(int32_t) * 2 * high_end[f]), 0)
                        << test::cpu_path_name(path) << ", frame " << f << ", channel " << c << ", slot " << n;
        }
    }
}

TEST(PsStereo, FirstFrameFadesInThenPlainParametersCopyTheMonoSignal) {
    Stream run;
    ps_reset(*run.state, false);
    for (int i = 0; i < 3; ++i) decode(run, noise_frame(1 << 24), parameters(0, 0, 0, 0));
    // the first frame from silence to the copy, slot by slot
    for (int n = 0; n < PS_SLOTS - 6; ++n) {
        const double gain = std::abs(at(run.left, 0, n, 20)) / std::abs(at(run.mono, 0, n, 20));
        EXPECT_NEAR(gain, (n + 1) / 32.0, 0.001) << n;
    }
    int32_t worst = 0;
    for (int f = 1; f < 3; ++f)
        for (int n = 0; n < PS_SLOTS - 6; ++n)  // the last six split slots see the lookahead
            for (int b = 0; b < PS_QMF_BANDS; ++b)
                for (int x = 0; x < 2; ++x) {
                    const int32_t e = std::abs(run.left[f].v[n][b][x] - run.mono[f].v[n][b][x]);
                    if (b >= 3) {
                        ASSERT_EQ(e, 0) << b;
                    }
                    worst = std::max(worst, e);
                    ASSERT_EQ(run.left[f].v[n][b][x], run.right[f].v[n][b][x]);
                }
    EXPECT_LE(worst, 12);
}

// Energy ratio of left to right in dB and their correlation, over frames from `first` on.
struct Image { double level_db, correlation; };
Image image_of(const Stream &run, int first) {
    double el = 0, er = 0;
    C cross = 0;
    for (size_t f = first; f < run.left.size(); ++f)
        for (int n = 0; n < PS_SLOTS; ++n)
            for (int b = 0; b < PS_QMF_BANDS; ++b) {
                const C l = at(run.left, static_cast<int>(f), n, b), r = at(run.right, static_cast<int>(f), n, b);
                el += std::norm(l), er += std::norm(r), cross += l * std::conj(r);
            }
    return {10 * std::log10(el / er), cross.real() / std::sqrt(el * er)};
}

TEST(PsStereo, IntensityAndCoherenceAsAskedInEachConfiguration) {
    struct Case { int iid_mode, icc_mode, iid, icc; double level_db, correlation; };
    const Case cases[] = {
        {0, 0, 7, 0, 25.0, 1.0},   {0, 0, -7, 0, -25.0, 1.0}, {1, 1, 3, 0, 7.0, 1.0},
        {2, 2, -4, 0, -10.0, 1.0},  {3, 0, 15, 0, 50.0, 1.0},  {4, 1, -9, 0, -22.0, 1.0},
        {0, 0, 0, 3, 0.0, 0.60092}, {1, 1, 0, 5, 0.0, 0.0},   {2, 2, 0, 7, 0.0, -1.0},
        {0, 2, 0, 4, 0.0, 0.36764}, {1, 0, 0, 2, 0.0, 0.84118},
        // mixing procedure B (coherence modes 3 to 5), which takes a coherence below 0.05
        // (steps 5 to 7) as 0.05
        {0, 3, 4, 3, 10.0, 0.60092}, {1, 4, 0, 5, 0.0, 0.05},    {2, 5, -4, 6, -10.0, 0.05},
        {0, 3, 0, 7, 0.0, 0.05},     {1, 4, 2, 7, 4.0, 0.05},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.iid_mode << "/" << c.icc_mode << " iid " << c.iid << " icc " << c.icc);
        Stream run;
        for (int i = 0; i < 6; ++i) decode(run, noise_frame(1 << 22), parameters(c.iid_mode, c.icc_mode, c.iid, c.icc));
        const Image im = image_of(run, 2);
        EXPECT_NEAR(im.level_db, c.level_db, 0.3);
        EXPECT_NEAR(im.correlation, c.correlation, 0.08);
    }
}

TEST(PsStereo, PhaseParametersTurnBothChannels) {
    Stream run;
    for (int i = 0; i < 5; ++i) {
        PsFrameData p = parameters(0, 0, 0, 0);
        p.enable_ipdopd = 1;
        for (int b = 0; b < PS_MAX_PHASE_PAR; ++b) p.opd[0][b] = 2, p.ipd[0][b] = 4;  // pi/2 and pi
        decode(run, noise_frame(1 << 22), p);
    }
    // QMF band 4 carries parameter band 9 (of 20), one with phase: left turned by pi/2,
    // right by pi/2 - pi
    double worst = 0, scale = 0;
    for (int n = 0; n < PS_SLOTS; ++n) {
        const C m = at(run.mono, 4, n, 4);
        worst = std::max({worst, std::abs(at(run.left, 4, n, 4) - C(0, 1) * m),
                          std::abs(at(run.right, 4, n, 4) - C(0, -1) * m)});
        scale = std::max(scale, std::abs(m));
    }
    EXPECT_LT(worst, 1e-6 * scale + 4);
    // above the phase bands nothing turns
    for (int n = 0; n < PS_SLOTS; ++n) EXPECT_LE(std::abs(at(run.left, 4, n, 40) - at(run.mono, 4, n, 40)), 2.0);
}

TEST(PsStereo, DecorrelatedPartIsDuckedAtAnOnset) {
    // coherence -1: the output is the decorrelated signal alone (left = d, right = -d)
    auto onset_ratio = [](bool onset) {
        Stream run;
        seed = 7;
        for (int i = 0; i < 4; ++i) {
            Frame f = noise_frame(onset && i < 3 ? 1 << 10 : 1 << 22);
            decode(run, f, parameters(0, 0, 0, 7));
        }
        // the first slots of the loud frame, over the bands with plain delays too
        double out = 0, in = 0;
        for (int n = 2; n < 8; ++n)
            for (int b = 3; b < 64; ++b) out += std::norm(at(run.left, 3, n, b)), in += std::norm(at(run.mono, 3, n, b));
        return out / in;
    };
    const double steady = onset_ratio(false), onset = onset_ratio(true);
    EXPECT_GT(steady, 0.7);
    EXPECT_LT(onset, 0.5 * steady);
}

TEST(PsStereo, FramesWithoutParametersKeepTheLastImage) {
    for (bool damaged : {false, true}) {
        Stream run;
        for (int i = 0; i < 3; ++i) decode(run, noise_frame(1 << 22), parameters(1, 1, 7, 0));
        PsFrameData none{};
        none.damaged = damaged ? 1 : 0;
        PsFrameData held = parameters(1, 1, 0, 0);
        held.held = 1;
        held.num_env = 0;
        decode(run, noise_frame(1 << 22), none);
        decode(run, noise_frame(1 << 22), held);
        Stream last;
        last.left.assign(run.left.begin() + 3, run.left.end());
        last.right.assign(run.right.begin() + 3, run.right.end());
        EXPECT_NEAR(image_of(last, 0).level_db, 25.0, 0.3);
    }
}

}  // namespace
}  // namespace vedover
