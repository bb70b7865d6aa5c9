// SPDX-License-Identifier: BSD-2-Clause
#include "host/output/speakers.h"

#include <bit>

namespace vedover::host {

namespace {

// Indexed by bit number, so the order must follow SpeakerBit.
const char *const NAMES[SPEAKER_COUNT] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR"};

struct NamedLayout {
    uint32_t mask;
    const char *name;
};

constexpr uint32_t FRONT = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
constexpr uint32_t BACK = SPEAKER_BACK_LEFT | SPEAKER_BACK_RIGHT;
constexpr uint32_t SIDE = SPEAKER_SIDE_LEFT | SPEAKER_SIDE_RIGHT;

// layout_name compares whole masks, so a layout with one speaker more or less does not match. Back
// and side pairs are separate entries for that reason.
const NamedLayout LAYOUTS[] = {
    {SPEAKER_FRONT_CENTER, "mono"},
    {FRONT, "stereo"},
    {FRONT | SPEAKER_LOW_FREQUENCY, "2.1"},
    {FRONT | SPEAKER_FRONT_CENTER, "3.0"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY, "3.1"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_BACK_CENTER, "4.0"},
    {FRONT | BACK, "quad"},
    {FRONT | SIDE, "quad(side)"},
    {FRONT | SPEAKER_FRONT_CENTER | BACK, "5.0"},
    {FRONT | SPEAKER_FRONT_CENTER | SIDE, "5.0(side)"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | BACK, "5.1"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | SIDE, "5.1(side)"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | SPEAKER_BACK_CENTER | SIDE, "6.1"},
    {FRONT | SPEAKER_FRONT_CENTER | BACK | SIDE, "7.0"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | BACK | SIDE, "7.1"},
    {FRONT | SPEAKER_FRONT_CENTER | SPEAKER_LOW_FREQUENCY | BACK | SPEAKER_FRONT_LEFT_OF_CENTER | SPEAKER_FRONT_RIGHT_OF_CENTER, "7.1(wide)"},
};

}  // namespace

// The range check matters because speaker_names passes bit numbers up to 31.
const char *speaker_name(int bit) { return bit >= 0 && bit < SPEAKER_COUNT ? NAMES[bit] : "?"; }

// Counts all 32 bits, including those above SR that have no name.
int speaker_count(uint32_t mask) { return std::popcount(mask); }

std::string speaker_names(uint32_t mask) {
    std::string out;
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask >> bit & 1u) == 0) continue;
        if (!out.empty()) out += ' ';
        out += speaker_name(bit);
    }
    return out;
}

std::string layout_name(uint32_t mask) {
    for (const NamedLayout &l : LAYOUTS)
        if (l.mask == mask) return l.name;
    // A mask outside the table is described by its count: 0x9 (FL and LFE) gives "2 channels".
    return std::to_string(speaker_count(mask)) + " channels";
}

std::string describe_layout(uint32_t mask, int channels) {
    // one and two channels without a mask are the usual mono and stereo
    if (mask == 0 && channels == 1) mask = SPEAKER_FRONT_CENTER;
    // Filled in before the count check below, which would otherwise report a plain "2 channels".
    if (mask == 0 && channels == 2) mask = SPEAKER_FRONT_LEFT | SPEAKER_FRONT_RIGHT;
    // A mask that disagrees with the channel count is not shown at all, since its names could not
    // be matched to the channels.
    if (mask == 0 || speaker_count(mask) != channels) return std::to_string(channels) + " channels";
    // Mask 0x60F with 6 channels gives "5.1(side) (FL FR FC LFE SL SR)".
    return layout_name(mask) + " (" + speaker_names(mask) + ")";
}

}  // namespace vedover::host
