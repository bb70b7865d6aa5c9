// SPDX-License-Identifier: BSD-2-Clause
// Channel configurations and program configuration lists as speakers.
#include "bitstream/speakers.h"

#include <bit>

#include "common/decoder_state.h"

namespace vedover {

namespace {

// Maps AAC channel layouts to speakers, and speakers to output channels. A configuration number
// selects a constant table row, whose elements configuration_mask folds into a speaker mask. A
// program configuration's list is resolved one element at a time by program_speakers, which keeps
// no state: the caller passes in the speakers already taken. output_channel then ranks a speaker
// within a mask.
constexpr ElementPlace SCE_FC{ID_SCE, {SPEAKER_FC, NO_SPEAKER}};
constexpr ElementPlace CPE_FRONT{ID_CPE, {SPEAKER_FL, SPEAKER_FR}};
constexpr ElementPlace SCE_BC{ID_SCE, {SPEAKER_BC, NO_SPEAKER}};
constexpr ElementPlace CPE_BACK{ID_CPE, {SPEAKER_BL, SPEAKER_BR}};
constexpr ElementPlace CPE_SIDE{ID_CPE, {SPEAKER_SL, SPEAKER_SR}};
constexpr ElementPlace LFE{ID_LFE, {SPEAKER_LFE, NO_SPEAKER}};

// Indexed by configuration number; row 0 is also the empty fallback for numbers out of range.
constexpr ConfigurationLayout CONFIGURATIONS[8] = {
    {0, {}},
    {1, {SCE_FC}},
    {1, {CPE_FRONT}},
    {2, {SCE_FC, CPE_FRONT}},
    {3, {SCE_FC, CPE_FRONT, SCE_BC}},
    {3, {SCE_FC, CPE_FRONT, CPE_BACK}},
    {4, {SCE_FC, CPE_FRONT, CPE_BACK, LFE}},
    {5, {SCE_FC, CPE_FRONT, CPE_SIDE, CPE_BACK, LFE}},
};

// Candidate speakers of each list position, in the order they are taken.
struct Candidates {
    int32_t count;
    int8_t speakers[2][2];
};

Candidates candidates(char position, int32_t is_cpe) {
    switch (position) {
    case 'f':
        if (is_cpe) return {2, {{SPEAKER_FL, SPEAKER_FR}, {SPEAKER_FLC, SPEAKER_FRC}}};
        return {1, {{SPEAKER_FC, NO_SPEAKER}}};
    case 's':
        if (is_cpe) return {1, {{SPEAKER_SL, SPEAKER_SR}}};
        // a common encoder lists the LFE of 5.1 as a single side element
        return {1, {{SPEAKER_LFE, NO_SPEAKER}}};
    case 'b':
        if (is_cpe) return {1, {{SPEAKER_BL, SPEAKER_BR}}};
        return {1, {{SPEAKER_BC, NO_SPEAKER}}};
    case 'l':
        // A pair gets a count of 0 here, so program_speakers fails for it.
        return {is_cpe ? 0 : 1, {{SPEAKER_LFE, NO_SPEAKER}}};
    default:
        return {0, {}};
    }
}

}  // namespace

const ConfigurationLayout &configuration_layout(int32_t configuration) {
    return CONFIGURATIONS[configuration >= 0 && configuration < 8 ? configuration : 0];
}

Status program_speakers(char position, int32_t is_cpe, uint32_t taken, int8_t speakers[2]) {
    const Candidates c = candidates(position, is_cpe);
    for (int32_t i = 0; i < c.count; ++i) {
        const uint32_t bits = speaker_bit(c.speakers[i][0]) | speaker_bit(c.speakers[i][1]);
        // One shared speaker rules out the whole candidate. With FL FR taken (mask 0x3), a second
        // front pair moves on to FLC FRC (0xC0).
        if ((bits & taken) != 0) continue;
        speakers[0] = c.speakers[i][0];
        speakers[1] = c.speakers[i][1];
        return STATUS_OK;
    }
    // `speakers` is left unwritten on this path.
    return STATUS_FAILED;
}

uint32_t configuration_mask(const ConfigurationLayout &layout) {
    uint32_t mask = 0;
    for (int32_t i = 0; i < layout.count; ++i)
        mask |= speaker_bit(layout.elements[i].speakers[0]) | speaker_bit(layout.elements[i].speakers[1]);
    return mask;
}

int32_t output_channel(uint32_t mask, int32_t speaker) {
    // Counts the mask bits below the speaker's own. In configuration 7 (mask 0x63F), SL is bit 9,
    // six lower bits are set, so it is channel 6. The speaker's own presence in the mask is not
    // checked.
    return static_cast<int32_t>(std::popcount(mask & (speaker_bit(speaker) - 1)));
}

}  // namespace vedover
