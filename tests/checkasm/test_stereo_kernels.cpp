// SPDX-License-Identifier: BSD-2-Clause
// The stereo kernels of each vector path against the portable reference: random and extreme
// values (the wrap of the sum and difference, INT32_MIN negated), every intensity position's
// shift and scale, shifts of 32 and more either way, whole vectors and lengths that leave a rest.
#include <gtest/gtest.h>

#include "checkasm/kernel_inputs.h"
#include "stereo/stereo_kernels.h"
#include "support/cpu_paths.h"
#include "tables/stereo_tables.h"

namespace vedover::test {
namespace {

const int LENGTHS[] = {1024, 4, 8, 16, 1, 3, 7, 13, 31, 133};
const Fill FILLS[] = {Fill::Random, Fill::Extreme, Fill::Mixed};

class StereoKernelsOnPath : public ::testing::TestWithParam<CpuPath> {
protected:
    const StereoKernels &ref = STEREO_KERNELS_C;
    const StereoKernels &simd = stereo_kernels_for(GetParam());
    std::mt19937 rng{777u + static_cast<uint32_t>(GetParam())};
};

TEST_P(StereoKernelsOnPath, MidSideWrapsLikeTheReference) {
    for (Fill fill : FILLS)
        for (int len : LENGTHS) {
            const auto first = make_input(static_cast<size_t>(len) + 2, fill, rng);
            const auto second = make_input(first.size(), fill, rng);
            auto want_first = first, want_second = second, got_first = first, got_second = second;
            // from an offset of one, so that the vectors are not aligned; the last stays put
            ref.mid_side(want_first.data() + 1, want_second.data() + 1, len);
            simd.mid_side(got_first.data() + 1, got_second.data() + 1, len);
            ASSERT_TRUE(same_elements(want_first, got_first)) << "first, length " << len;
            ASSERT_TRUE(same_elements(want_second, got_second)) << "second, length " << len;
        }
}

// Positions -160..160 cover every shift either way up to 40 with each of the seven scales;
// the rest (to 2^16) only the guarded shifts.
TEST_P(StereoKernelsOnPath, IntensityShiftsScalesAndSignsLikeTheReference) {
    std::vector<int32_t> positions;
    for (int32_t p = -160; p <= 160; ++p) positions.push_back(p);
    for (int32_t p : {-65535, -4096, -255, 255, 4096, 65535}) positions.push_back(p);
    for (size_t k = 0; k < positions.size(); ++k)
        for (int32_t in_phase : {0, 1})
            for (int len : {1024, 8, 13, 3}) {
                const int32_t position = positions[k];
                const Fill fill = FILLS[k % 3];
                const auto source = make_input(static_cast<size_t>(len), fill, rng);
                const int32_t shift = position / 4;
                const int32_t scale = INTENSITY_SCALE[position - 4 * shift + 3];
                std::vector<int32_t> want(source.size() + 1, -7), got(want.size(), -7);
                ref.intensity(want.data(), source.data(), len, shift, scale, in_phase);
                simd.intensity(got.data(), source.data(), len, shift, scale, in_phase);
                ASSERT_TRUE(same_elements(want, got)) << "position " << position << " in phase " << in_phase
                                                      << " length " << len;
            }
}

// Any factor, not only the table's: the products' full range, their wrap to 32 bits included.
TEST_P(StereoKernelsOnPath, IntensityTakesAnyFactor) {
    for (Fill fill : FILLS)
        for (int32_t shift : {0, 1, -1, 31, -31, 32, -32})
            for (int r = 0; r < 20; ++r) {
                const auto source = make_input(133, fill, rng);
                const int32_t scale = make_input(1, fill, rng)[0];
                std::vector<int32_t> want(source.size()), got(source.size());
                ref.intensity(want.data(), source.data(), 133, shift, scale, r % 2);
                simd.intensity(got.data(), source.data(), 133, shift, scale, r % 2);
                ASSERT_TRUE(same_elements(want, got)) << "shift " << shift << " factor " << scale;
            }
}

INSTANTIATE_TEST_SUITE_P(Paths, StereoKernelsOnPath, ::testing::ValuesIn(runnable_cpu_paths()),
                         [](const auto &param_info) { return std::string(cpu_path_name(param_info.param)); });

}  // namespace
}  // namespace vedover::test
