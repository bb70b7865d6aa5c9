// SPDX-License-Identifier: BSD-2-Clause
// Layout names and the stereo downmix.
#include <gtest/gtest.h>

#include <vector>

#include "host/output/downmix.h"
#include "host/output/speakers.h"

using namespace vedover::host;

namespace {

TEST(Speakers, LayoutsAreDescribedByNameAndSpeakers) {
    const struct {
        uint32_t mask;
        int channels;
        const char *text;
    } cases[] = {
        {0x4, 1, "mono (FC)"},
        {0x3, 2, "stereo (FL FR)"},
        {0x7, 3, "3.0 (FL FR FC)"},
        {0x107, 4, "4.0 (FL FR FC BC)"},
        {0x37, 5, "5.0 (FL FR FC BL BR)"},
        {0x3F, 6, "5.1 (FL FR FC LFE BL BR)"},
        {0x63F, 8, "7.1 (FL FR FC LFE BL BR SL SR)"},
        {0x633, 6, "6 channels (FL FR BL BR SL SR)"},
        {0x3F, 8, "8 channels"},  // a mask that names fewer speakers than there are channels
        {0, 2, "stereo (FL FR)"},  // no mask from the library: the usual meaning
        {0, 3, "3 channels"},
    };
    for (const auto &c : cases) EXPECT_EQ(describe_layout(c.mask, c.channels), c.text) << c.mask;
}

// One frame of each speaker at full scale in turn (positive and negative) through the mix.
std::vector<int16_t> mix_of(uint32_t mask, int channels, const std::vector<int16_t> &frame) {
    StereoDownmix mix;
    EXPECT_TRUE(make_stereo_downmix(mask, channels, mix));
    std::vector<int16_t> out(2);
    apply_stereo_downmix(mix, frame.data(), 1, out.data());
    return out;
}

TEST(StereoDownmix, FollowsTheMatrixAndDropsTheLfe) {
    // 5.1: FL FR FC LFE BL BR
    const uint32_t m51 = 0x3F;
    EXPECT_EQ(mix_of(m51, 6, {10000, 0, 0, 0, 0, 0}), (std::vector<int16_t>{4142, 0}));
    EXPECT_EQ(mix_of(m51, 6, {0, 0, 10000, 0, 0, 0}), (std::vector<int16_t>{2929, 2929}));
    EXPECT_EQ(mix_of(m51, 6, {0, 0, 0, 30000, 0, 0}), (std::vector<int16_t>{0, 0}));
    EXPECT_EQ(mix_of(m51, 6, {0, 0, 0, 0, 0, 10000}), (std::vector<int16_t>{0, 2929}));
    // 7.1: the side and back surrounds of a side share the surround gain
    EXPECT_EQ(mix_of(0x63F, 8, {0, 0, 0, 0, 10000, 0, 10000, 0}), (std::vector<int16_t>{2928, 0}));
    // 4.0: the back centre feeds both sides
    EXPECT_EQ(mix_of(0x107, 4, {0, 0, 0, 10000}), (std::vector<int16_t>{2929, 2929}));
}

TEST(StereoDownmix, CannotClipAtFullScale) {
    for (const uint32_t mask : {0x3Fu, 0x63Fu, 0x107u, 0xFFu}) {
        const int channels = speaker_count(mask);
        for (const int16_t v : {int16_t{32767}, int16_t{-32768}}) {
            const std::vector<int16_t> out = mix_of(mask, channels, std::vector<int16_t>(channels, v));
            for (const int16_t s : out) EXPECT_EQ(s < 0, v < 0) << mask << " " << v;  // no wrap
            EXPECT_GE(out[0] * (v < 0 ? -1 : 1), 32760) << mask;  // and close to full scale
        }
    }
}

TEST(StereoDownmix, MonoAndStereoPassUnchanged) {
    EXPECT_EQ(mix_of(0x4, 1, {-32768}), (std::vector<int16_t>{-32768, -32768}));
    EXPECT_EQ(mix_of(0x3, 2, {123, -456}), (std::vector<int16_t>{123, -456}));
    EXPECT_EQ(mix_of(0, 2, {7, 8}), (std::vector<int16_t>{7, 8}));  // no mask: FL FR
}

}  // namespace
