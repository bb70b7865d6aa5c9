// SPDX-License-Identifier: BSD-2-Clause
// Speakers of the output channels. A speaker's number is its bit in a WAV channel mask, and
// the output channels of a frame are written in that order: FL FR FC LFE BL BR FLC FRC BC SL SR.
#pragma once

#include <cstdint>

#include "common/decoder_state.h"

namespace vedover {

enum Speaker : int8_t {
    SPEAKER_FL = 0, SPEAKER_FR = 1, SPEAKER_FC = 2, SPEAKER_LFE = 3, SPEAKER_BL = 4, SPEAKER_BR = 5,
    SPEAKER_FLC = 6, SPEAKER_FRC = 7, SPEAKER_BC = 8, SPEAKER_SL = 9, SPEAKER_SR = 10,
    NO_SPEAKER = -1
};

// One element of a channel configuration: ID_SCE, ID_CPE or ID_LFE and the speakers of its
// channels (the second only for a pair).
struct ElementPlace {
    int8_t element_id;
    int8_t speakers[2];
};

struct ConfigurationLayout {
    int32_t count;
    ElementPlace elements[5];
};

// The elements channel configurations 1 to 7 carry, in stream order. Configuration 7 is
// 7.1 with side and back pairs (FL FR FC LFE BL BR SL SR), as encoders write it; any other
// configuration has no elements.
const ConfigurationLayout &configuration_layout(int32_t configuration);

// Speakers of the next element of a program configuration's list at `position` ('f' front,
// 's' side, 'b' back, 'l' LFE), given the speakers the elements before it took (a mask).
// Front: FC for a single, FL FR and then FLC FRC for pairs; side: SL SR for a pair, LFE for
// a single (a common encoder lists the LFE of 5.1 so); back: BC for a single, BL BR for a
// pair; LFE: LFE. Fails when none is left.
Status program_speakers(char position, int32_t is_cpe, uint32_t taken, int8_t speakers[2]);

constexpr uint32_t speaker_bit(int32_t speaker) { return speaker < 0 ? 0u : 1u << speaker; }

// Mask of the speakers of a configuration.
uint32_t configuration_mask(const ConfigurationLayout &layout);

// Output channel of `speaker` in a frame whose speakers are `mask`: the number of speakers
// before it in mask order.
int32_t output_channel(uint32_t mask, int32_t speaker);

}  // namespace vedover
