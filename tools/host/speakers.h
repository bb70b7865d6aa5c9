// Speaker layouts as the host shows and mixes them: a WAV channel mask (bit k = speaker k of
// FL FR FC LFE BL BR FLC FRC BC SL SR), whose set bits in order are the decoder's output
// channels.
#pragma once

#include <cstdint>
#include <string>

namespace vedover::host {

enum SpeakerBit : uint32_t {
    SPEAKER_FL = 1u << 0, SPEAKER_FR = 1u << 1, SPEAKER_FC = 1u << 2, SPEAKER_LFE = 1u << 3,
    SPEAKER_BL = 1u << 4, SPEAKER_BR = 1u << 5, SPEAKER_FLC = 1u << 6, SPEAKER_FRC = 1u << 7,
    SPEAKER_BC = 1u << 8, SPEAKER_SL = 1u << 9, SPEAKER_SR = 1u << 10,
};
inline constexpr int SPEAKER_COUNT = 11;

// "FL", "LFE", ...; "?" outside the eleven.
const char *speaker_name(int bit);
// The speakers of `mask` in channel order: "FL FR FC LFE BL BR".
std::string speaker_names(uint32_t mask);
// The usual name of a layout ("mono", "stereo", "5.1", "7.1"), or "N channels".
std::string layout_name(uint32_t mask);
// "5.1 (FL FR FC LFE BL BR)"; "N channels" when the mask does not name `channels` speakers.
std::string describe_layout(uint32_t mask, int channels);
// Number of speakers in a mask.
int speaker_count(uint32_t mask);

}  // namespace vedover::host
