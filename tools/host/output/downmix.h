// SPDX-License-Identifier: BSD-2-Clause
// --downmix stereo: any layout to two channels in integer arithmetic.
//   FL' = FL + 0.7071 FC + 0.7071 S_L,  FR' = FR + 0.7071 FC + 0.7071 S_R,
// where S_L is BL or SL (their mean when both are present, BC counting for both sides),
// FL also takes in FLC as a mean with it, and LFE is dropped. The sum is scaled by
// 1 / (1 + 2 x 0.7071), so that it cannot clip: the gains are Q15 integers whose sum per
// output channel is below 1, and each output sample is the rounded Q15 sum.
// One and two channels pass unchanged (mono to both channels).
#pragma once

#include <cstddef>
#include <cstdint>

namespace vedover::host {

struct StereoDownmix {
    int channels = 0;
    int32_t left_q15[32] = {};   // gain of each input channel into FL'
    int32_t right_q15[32] = {};  // into FR'
};

// The gains for interleaved input channels whose speakers are `mask` (channel k = the k-th
// set bit). A mask that does not name `channels` speakers is taken as FL FR FC LFE BL BR
// FLC FRC BC SL SR from the first channel on. false for more than 32 channels or none.
bool make_stereo_downmix(uint32_t mask, int channels, StereoDownmix &mix);
// Mixes `frames` interleaved frames of `in` into `out` (2 x frames samples).
void apply_stereo_downmix(const StereoDownmix &mix, const int16_t *in, size_t frames, int16_t *out);

}  // namespace vedover::host
