// SPDX-License-Identifier: BSD-2-Clause
#include "host/output/downmix.h"

#include <bit>

#include "host/output/speakers.h"

namespace vedover::host {

namespace {

constexpr int32_t UNITY_Q15 = 1 << 15;
// 1 / (1 + 2 x 0.7071) and 0.7071 / (1 + 2 x 0.7071) in Q15, rounded down so that
// FRONT + 2 x SIDE stays below 1.
constexpr int32_t FRONT_Q15 = 13573;
// 13573 + 2 x 9597 = 32767, one step below UNITY_Q15.
constexpr int32_t SIDE_Q15 = 9597;

constexpr uint32_t LEFT_FRONT = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_LEFT_OF_CENTER;
constexpr uint32_t RIGHT_FRONT = SPEAKER_FRONT_RIGHT | SPEAKER_FRONT_RIGHT_OF_CENTER;
constexpr uint32_t LEFT_SURROUND = SPEAKER_BACK_LEFT | SPEAKER_SIDE_LEFT | SPEAKER_BACK_CENTER;
constexpr uint32_t RIGHT_SURROUND = SPEAKER_BACK_RIGHT | SPEAKER_SIDE_RIGHT | SPEAKER_BACK_CENTER;

// A group's gain shared among the speakers of the group that are present.
int32_t share(uint32_t speaker, uint32_t group, uint32_t mask, int32_t gain_q15) {
    if ((speaker & group) == 0) return 0;
    // The speaker is in both group and mask, so the count is at least 1. With BL and SL both
    // present each gets 9597 / 2 = 4798; rounding down keeps the sum within the group's gain.
    return gain_q15 / std::popcount(group & mask);
}

void set_gains(StereoDownmix &mix, int channel, uint32_t speaker, uint32_t mask) {
    if (mask == SPEAKER_FRONT_CENTER || mask == (SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT)) {
        // A mono speaker is neither front left nor front right, so it gets unity on both sides.
        mix.left_q15[channel] = speaker == SPEAKER_FRONT_RIGHT ? 0 : UNITY_Q15;
        mix.right_q15[channel] = speaker == SPEAKER_FRONT_LEFT ? 0 : UNITY_Q15;
        return;
    }
    // Speakers in no group, such as LFE, end up with 0 on both sides.
    const int32_t centre = speaker == SPEAKER_FRONT_CENTER ? SIDE_Q15 : 0;
    mix.left_q15[channel] =
        share(speaker, LEFT_FRONT, mask, FRONT_Q15) + centre + share(speaker, LEFT_SURROUND, mask, SIDE_Q15);
    mix.right_q15[channel] =
        share(speaker, RIGHT_FRONT, mask, FRONT_Q15) + centre + share(speaker, RIGHT_SURROUND, mask, SIDE_Q15);
}

uint32_t default_mask(int channels) {
    if (channels == 1) return SPEAKER_FRONT_CENTER;
    // Shifting a 32-bit value by 32 is undefined, so 32 channels are handled apart. Six channels
    // give 0x3F, that is FL FR FC LFE BL BR.
    return channels >= 32 ? ~0u : (1u << channels) - 1;
}

}  // namespace

bool make_stereo_downmix(uint32_t mask, int channels, StereoDownmix &mix) {
    mix = StereoDownmix{};
    if (channels < 1 || channels > 32) return false;
    // From here on the mask has exactly `channels` bits set, so the loop below assigns a gain to
    // every input channel.
    if (speaker_count(mask) != channels) mask = default_mask(channels);
    mix.channels = channels;
    int channel = 0;
    for (int bit = 0; bit < 32 && channel < channels; ++bit) {
        if ((mask >> bit & 1u) == 0) continue;
        set_gains(mix, channel++, 1u << bit, mask);
    }
    return true;
}

void apply_stereo_downmix(const StereoDownmix &mix, const int16_t *in, size_t frames, int16_t *out) {
    for (size_t n = 0; n < frames; ++n, in += mix.channels) {
        // Half a Q15 step, so that the shift rounds to nearest: at unity gain -3 becomes (-98304 +
        // 16384) >> 15 = -3. The totals stay near 2^30 at most, within int32_t.
        int32_t left = 1 << 14;
        int32_t right = 1 << 14;
        for (int c = 0; c < mix.channels; ++c) {
            left += mix.left_q15[c] * in[c];
            right += mix.right_q15[c] * in[c];
        }
        // the gains of either side sum to at most 1, so the rounded sums fit 16 bits
        out[2 * n] = static_cast<int16_t>(left >> 15);
        out[2 * n + 1] = static_cast<int16_t>(right >> 15);
    }
}

}  // namespace vedover::host
