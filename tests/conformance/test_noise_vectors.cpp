// SPDX-License-Identifier: BSD-2-Clause
// Streams with noise substitution. Noise cannot match the reference sample by sample (every
// decoder draws its own), so what must agree is the energy per band and frame, and, between
// the two channels of a pair, how much of the noise they share.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>

#include "common/arith.h"
#include "support/hf_correlation.h"
#include "support/manifest.h"
#include "support/spectral_envelope.h"
#include "support/vector_files.h"

namespace vedover::test {

namespace {

const std::vector<VectorRow> &noise_manifest() {
    static const std::vector<VectorRow> rows = read_manifest(vector_path("pns_manifest.tsv"));
    return rows;
}

std::vector<int16_t> reference_pcm(const VectorRow &row) {
    const std::vector<uint8_t> bytes = read_file(vector_path(row.reference));
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

std::string row_name(const ::testing::TestParamInfo<VectorRow> &info) {
    return test_name(info.param.file);
}

class NoiseVector : public ::testing::TestWithParam<VectorRow> {};

}  // namespace

// The measures themselves, on a known difference: a level error shows as the mean, the same
// signal in both channels correlates fully, its negation fully negatively.
TEST(NoiseMeasures, LevelErrorAndChannelCorrelation) {
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(0, 2000);
    std::vector<int16_t> ref, louder, same, opposite;
    const double gain = std::pow(10.0, 1.5 / 20);  // +1.5 dB
    for (int i = 0; i < 8 * 1024; ++i) {
        const auto v = static_cast<int16_t>(std::lround(noise(rng)));
        ref.push_back(v);
        louder.push_back(static_cast<int16_t>(std::lround(v * gain)));
        same.insert(same.end(), {v, v});
        opposite.insert(opposite.end(), {v, static_cast<int16_t>(-v)});
    }
    const EnvelopeDifference d = compare_envelopes(louder, ref, 1, 44100);
    EXPECT_NEAR(d.mean_db, 1.5, 0.01);
    EXPECT_NEAR(d.median_abs_db, 1.5, 0.01);
    EXPECT_GT(d.cells, 7u * 20);
    EXPECT_NEAR(compare_envelopes(ref, ref, 1, 44100).p95_abs_db, 0.0, 1e-12);
    EXPECT_NEAR(hf_correlation(same, 44100), 1.0, 1e-9);
    EXPECT_NEAR(hf_correlation(opposite, 44100), -1.0, 1e-9);
}

// Every frame decodes, the output is as long as the reference, and its spectral envelope
// matches: no level bias, and band energies as close as two draws of the same noise.
TEST_P(NoiseVector, DecodesEveryFrameWithTheReferenceEnvelope) {
    const VectorRow &row = GetParam();
    arith_events = ArithEvents{};
    const DecodedPcm d = decode_vector(row.file);
    ASSERT_TRUE(d.ok) << d.message;
    EXPECT_EQ(d.failed_frames, 0) << d.message;
    if (CHECKED_ARITH) {
        EXPECT_EQ(arith_events.wraps, 0);  // the checking build: no sum wraps
    }
    const std::vector<int16_t> ref = reference_pcm(row);
    ASSERT_EQ(d.pcm.size(), ref.size());
    const EnvelopeDifference e = compare_envelopes(d.pcm, ref, row.channels, row.rate);
    std::printf("envelope %s: mean %+.2f dB, median %.2f dB, p95 %.2f dB over %zu cells\n",
                row.file.c_str(), e.mean_db, e.median_abs_db, e.p95_abs_db, e.cells);
    EXPECT_GT(e.cells, 0u);
    EXPECT_NEAR(e.mean_db, 0.0, 0.5);
    EXPECT_LE(e.median_abs_db, 1.5);
    EXPECT_LE(e.p95_abs_db, 8.0);
}

// Above 6 kHz, where the noise bands lie, the channels share as much noise as the
// reference's: the same noise where the stream says so (pns_same_stereo_48k_128k, 0.83),
// independent draws elsewhere (about 0.1).
TEST_P(NoiseVector, ChannelsShareNoiseWhereTheStreamSaysSo) {
    const VectorRow &row = GetParam();
    if (row.channels != 2) GTEST_SKIP() << "mono";
    const DecodedPcm d = decode_vector(row.file);
    ASSERT_TRUE(d.ok) << d.message;
    const double ours = hf_correlation(d.pcm, row.rate);
    const double reference = hf_correlation(reference_pcm(row), row.rate);
    std::printf("correlation above 6 kHz %s: %.3f (reference %.3f)\n", row.file.c_str(), ours,
                reference);
    EXPECT_NEAR(ours, reference, 0.15);
}

INSTANTIATE_TEST_SUITE_P(Noise, NoiseVector, ::testing::ValuesIn(noise_manifest()), row_name);

}  // namespace vedover::test
