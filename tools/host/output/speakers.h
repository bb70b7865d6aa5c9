// Speaker layouts as the host shows and mixes them: a WAV channel mask (bit k = speaker k of
// FL FR FC LFE BL BR FLC FRC BC SL SR), whose set bits in order are the decoder's output
// channels.
#pragma once

#include <cstdint>
#include <string>

#include "host/output/wav.h"

namespace vedover::host {

// The speakers of SpeakerBit (wav.h).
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
