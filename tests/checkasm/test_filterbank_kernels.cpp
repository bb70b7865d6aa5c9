// SPDX-License-Identifier: BSD-2-Clause
// The filterbank and output kernels of each vector path against the portable reference,
// on random and extreme inputs, whole blocks and lengths that leave a rest.
#include <gtest/gtest.h>

#include "checkasm/kernel_inputs.h"
#include "common/arith.h"
#include "filterbank/kernels.h"
#include "support/cpu_paths.h"
#include "tables/window_tables.h"

namespace vedover::test {
namespace {

const int LENGTHS[] = {1024, 128, 1, 3, 7, 13, 31, 133};
const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};
// 0 for the unscaled blocks; the few bits a loud block is scaled by; and shifts from 31 on,
// where every nonzero product saturates
const int HEADROOMS[] = {0, 1, 3, 11, 31, 40};
constexpr int ROUNDS = 20;

class FilterbankKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const FilterbankKernels &ref = FILTERBANK_KERNELS_C;
    const FilterbankKernels &simd = filterbank_kernels_for(GetParam());
    std::mt19937 rng{12345u + static_cast<uint32_t>(GetParam())};

    // window-like factors: a real window table for the whole-block lengths, else any int32
    std::vector<int32_t> factors(int len, Fill fill) {
        if (len == 1024) return {WINDOW_TABLES[1], WINDOW_TABLES[1] + 1024};
        if (len == 128 && fill == Fill::Random) return {WINDOW_TABLES[2], WINDOW_TABLES[2] + 128};
        return make_input(static_cast<size_t>(len), fill, rng);
    }
};

// The headroom at every scale of the magnitudes: the vector paths bound the total first, so
// the scales straddle the limit (a long block's values around 2^20, a short one's around
// 2^23), besides full-scale and extreme values, and totals just below, at and above it.
TEST_P(FilterbankKernelsOnPath, HeadroomBits) {
    for (int shift : {0, 6, 9, 10, 11, 12, 20, 31})
        for (Fill fill : FILLS)
            for (int len : LENGTHS)
                for (int r = 0; r < ROUNDS; ++r) {
                    auto src = make_input(static_cast<size_t>(len), fill, rng);
                    for (auto &v : src) v >>= shift;
                    ASSERT_EQ(ref.headroom_bits(src.data(), len), simd.headroom_bits(src.data(), len))
                        << "length " << len << " shift " << shift;
                }
    // totals of 1024 equal magnitudes around the limit (2^20 each), and the largest ones
    for (int32_t v : {(1 << 20) - 1, 1 << 20, -(1 << 20), (1 << 20) + 1, (1 << 20) - 255, INT32_MIN, INT32_MAX}) {
        std::vector<int32_t> same(1024, v);
        ASSERT_EQ(ref.headroom_bits(same.data(), 1024), simd.headroom_bits(same.data(), 1024)) << v;
        same[1023] = 0;  // one short of the limit
        ASSERT_EQ(ref.headroom_bits(same.data(), 1024), simd.headroom_bits(same.data(), 1024)) << v;
    }
    // totals of 2^30 + d and 2^31 + d, signs alternating: where a bound cannot decide
    for (int len : {1024, 128})
        for (int64_t limit : {int64_t{1} << 30, int64_t{1} << 31})
            for (int d : {-2, -1, 0, 1}) {
                const int32_t each = static_cast<int32_t>(limit / len - 1);
                std::vector<int32_t> x(static_cast<size_t>(len), each);
                for (size_t i = 1; i < x.size(); i += 2) x[i] = -each;
                x.back() = static_cast<int32_t>(limit + d - int64_t{len - 1} * each);
                const int want = ref.headroom_bits(x.data(), len);
                ASSERT_EQ(want, (limit + d) >= (int64_t{1} << 30) ? (limit + d >= (int64_t{1} << 31) ? 2 : 1) : 0);
                ASSERT_EQ(want, simd.headroom_bits(x.data(), len)) << len << " " << limit << " " << d;
            }
    EXPECT_EQ(ref.headroom_bits(std::vector<int32_t>(1024, 1 << 20).data(), 1024), 1);
    EXPECT_EQ(ref.headroom_bits(std::vector<int32_t>(1024, (1 << 20) - 1).data(), 1024), 0);
}

TEST_P(FilterbankKernelsOnPath, AddRisingSaturatesLikeTheReference) {
    for (int headroom : HEADROOMS)
        for (Fill fill : FILLS)
            for (int len : LENGTHS)
                for (int r = 0; r < ROUNDS; ++r) {
                    const auto base = make_input(static_cast<size_t>(len), fill, rng);
                    const auto x = make_input(static_cast<size_t>(len), fill, rng);
                    const auto w = factors(len, fill);
                    std::vector<int32_t> want(base.size()), got(base.size());
                    ref.add_rising(want.data(), base.data(), x.data(), w.data(), len, headroom);
                    simd.add_rising(got.data(), base.data(), x.data(), w.data(), len, headroom);
                    ASSERT_TRUE(same_elements(want, got)) << "length " << len << " headroom " << headroom;
                    std::vector<int32_t> in_place = base;  // dst is base, as the short windows do
                    simd.add_rising(in_place.data(), in_place.data(), x.data(), w.data(), len, headroom);
                    ASSERT_TRUE(same_elements(want, in_place)) << "in place, length " << len;
                }
}

TEST_P(FilterbankKernelsOnPath, StoreFallingReadsTheTableBackwards) {
    for (int headroom : HEADROOMS)
        for (Fill fill : FILLS)
            for (int len : LENGTHS)
                for (int r = 0; r < ROUNDS; ++r) {
                    const auto x = make_input(static_cast<size_t>(len), fill, rng);
                    const auto w = factors(len, fill);
                    std::vector<int32_t> want(x.size()), got(x.size());
                    ref.store_falling(want.data(), x.data(), w.data(), len, headroom);
                    simd.store_falling(got.data(), x.data(), w.data(), len, headroom);
                    ASSERT_TRUE(same_elements(want, got)) << "length " << len << " headroom " << headroom;
                }
}

TEST_P(FilterbankKernelsOnPath, PcmRoundsAndClipsLikeTheReference) {
    for (Fill fill : FILLS)
        for (int len : LENGTHS)
            for (int r = 0; r < ROUNDS; ++r) {
                const auto left = make_input(static_cast<size_t>(len), fill, rng);
                const auto right = make_input(static_cast<size_t>(len), fill, rng);
                std::vector<int16_t> want(static_cast<size_t>(len)), got(want.size());
                ref.pcm_mono(want.data(), left.data(), len);
                simd.pcm_mono(got.data(), left.data(), len);
                ASSERT_TRUE(same_elements(want, got)) << "mono, length " << len;
                std::vector<int16_t> want2(2 * static_cast<size_t>(len)), got2(want2.size());
                ref.pcm_pair(want2.data(), left.data(), right.data(), len);
                simd.pcm_pair(got2.data(), left.data(), right.data(), len);
                ASSERT_TRUE(same_elements(want2, got2)) << "pair, length " << len;
            }
}

// Every layout width with silent channels among the rows (a null row) and with every row
// there, into a buffer whose every sample must be written and nothing past the frame touched.
TEST_P(FilterbankKernelsOnPath, PcmLayoutInterleavesAnyWidth) {
    for (int channels = 1; channels <= PCM_LAYOUT_MAX; ++channels)
        for (int len : LENGTHS)
            for (int r = 0; r < ROUNDS / 4 + 3; ++r) {
                const Fill fill = FILLS[r % 3];
                const bool all_rows = r >= ROUNDS / 4;
                std::vector<std::vector<int32_t>> data;
                const int32_t *rows[PCM_LAYOUT_MAX] = {};
                for (int k = 0; k < channels; ++k) {
                    data.push_back(make_input(static_cast<size_t>(len), fill, rng));
                    if (all_rows || (r + k) % 4 != 3) rows[k] = data.back().data();  // some silent
                }
                const size_t samples = static_cast<size_t>(channels) * static_cast<size_t>(len);
                std::vector<int16_t> want(samples + 16, 0x5A5A), got(samples + 16, 0x5A5A);
                ref.pcm_layout(want.data(), rows, channels, len);
                simd.pcm_layout(got.data(), rows, channels, len);
                ASSERT_TRUE(same_elements(want, got)) << channels << " channels, length " << len;
                for (size_t i = samples; i < want.size(); ++i) ASSERT_EQ(got[i], 0x5A5A) << "past the frame";
                for (int k = 0; k < channels; ++k)
                    ASSERT_TRUE(rows[k] != nullptr || want[static_cast<size_t>(k)] == 0) << "silent channel " << k;
            }
}

// The portable PCM kernels, which every vector path is held to, against pcm_from_q15 itself:
// a million values spread over all of int32, and every value within two of a rounding step
// (v = 2^15 m - 2^14) around zero and around both saturation limits, the int32 extremes too.
TEST(PortablePcm, EverySampleIsTheConversionOfItsValue) {
    std::vector<int32_t> values = extreme_values();
    for (int64_t v = INT32_MIN; v <= INT32_MAX; v += 4099) values.push_back(static_cast<int32_t>(v));
    for (int64_t m : {-65537, -65536, -32770, -32769, -32768, -32767, -1, 0, 1, 2, 32766, 32767, 32768, 32769, 65535, 65536})
        for (int64_t d = -2; d <= 2; ++d) {
            const int64_t v = m * 32768 - 16384 + d;
            if (v >= INT32_MIN && v <= INT32_MAX) values.push_back(static_cast<int32_t>(v));
        }
    const int n = static_cast<int>(values.size());
    std::vector<int16_t> mono(values.size()), pair(2 * values.size()), layout(3 * values.size());
    FILTERBANK_KERNELS_C.pcm_mono(mono.data(), values.data(), n);
    FILTERBANK_KERNELS_C.pcm_pair(pair.data(), values.data(), values.data(), n);
    const int32_t *rows[3] = {values.data(), nullptr, values.data()};
    FILTERBANK_KERNELS_C.pcm_layout(layout.data(), rows, 3, n);
    for (size_t i = 0; i < values.size(); ++i) {
        const int16_t want = pcm_from_q15(values[i]);
        ASSERT_EQ(mono[i], want) << values[i];
        ASSERT_EQ(pair[2 * i], want) << values[i];
        ASSERT_EQ(pair[2 * i + 1], want) << values[i];
        ASSERT_EQ(layout[3 * i], want) << values[i];
        ASSERT_EQ(layout[3 * i + 1], 0) << values[i];
        ASSERT_EQ(layout[3 * i + 2], want) << values[i];
    }
}

// A cap of a path this machine runs gives that path, and the path its own record (a stream
// opened under each cap: tests/unit/api).
TEST_P(FilterbankKernelsOnPath, TheCapSelectsThePathAndItsRecord) {
    EXPECT_EQ(cpu_path_under(GetParam()), GetParam());
    EXPECT_STREQ(simd.name, cpu_path_name(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Paths, FilterbankKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
