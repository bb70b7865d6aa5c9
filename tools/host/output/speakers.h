// SPDX-License-Identifier: BSD-2-Clause
// Speaker layouts as the host shows and mixes them: a WAV channel mask (bit k = speaker k of
// FL FR FC LFE BL BR FLC FRC BC SL SR), whose set bits in order are the decoder's output
// channels.
#pragma once

#include <cstdint>
#include <string>

namespace vedover::host {

// Speaker positions of the WAVE_FORMAT_EXTENSIBLE channel mask, in the order the channels
// of a frame follow each other.
enum SpeakerBit : uint32_t {
    SPEAKER_FRONT_LEFT = 0x1,
    SPEAKER_FRONT_RIGHT = 0x2,
    SPEAKER_FRONT_CENTER = 0x4,
    SPEAKER_LOW_FREQUENCY = 0x8,
    SPEAKER_BACK_LEFT = 0x10,
    SPEAKER_BACK_RIGHT = 0x20,
    SPEAKER_FRONT_LEFT_OF_CENTER = 0x40,
    SPEAKER_FRONT_RIGHT_OF_CENTER = 0x80,
    SPEAKER_BACK_CENTER = 0x100,
    SPEAKER_SIDE_LEFT = 0x200,
    SPEAKER_SIDE_RIGHT = 0x400,
};

// The speakers of SpeakerBit.
inline constexpr int SPEAKER_COUNT = 11;

// "FL", "LFE", ...; "?" outside the eleven.
const char *speaker_name(int bit);
// The speakers of `mask` in channel order: "FL FR FC LFE BL BR".
std::string speaker_names(uint32_t mask);
// The usual name of a layout ("mono", "stereo", "5.1", "7.1"), or "N channels".
std::string layout_name(uint32_t mask);
// "5.1 (FL FR FC LFE BL BR)"; "N channels" when the mask does not name `channels` speakers
// (without a mask, one channel is mono and two are stereo).
std::string describe_layout(uint32_t mask, int channels);
// Number of speakers in a mask.
int speaker_count(uint32_t mask);

}  // namespace vedover::host
