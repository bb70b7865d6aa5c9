// SPDX-License-Identifier: BSD-2-Clause
// Speakers of channel configurations and program configuration lists, and the output order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitstream/speakers.h"
#include "common/decoder_state.h"

namespace vedover {
namespace {

// These tests cover the tables and rules that give elements their speakers, without a decoder
// state or bitstream. Fixed channel configurations are compared as element lists and as masks, and
// program configurations are walked element by element with a mask of the speakers already taken.
// Masks are turned into names through this table, whose index is both the speaker number and the
// mask bit, so ascending bits give the output order.
const char *const NAMES[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR"};

// The speakers of a mask in output order, as text.
std::string in_output_order(uint32_t mask) {
    std::string out;
    // The bound is the number of entries in NAMES and has to change together with it.
    for (int32_t s = 0; s < 11; ++s)
        if (mask & speaker_bit(s)) {
            if (!out.empty()) out += ' ';
            out += NAMES[s];
        }
    return out;
}

struct ConfigurationCase {
    int32_t configuration;
    const char *elements;  // S, C, L per element in stream order
    const char *output_order;
};

TEST(Speakers, ChannelConfigurationsGiveTheirElementsAndOutputOrder) {
    const ConfigurationCase cases[] = {
        {1, "S", "FC"},
        {2, "C", "FL FR"},
        {3, "SC", "FL FR FC"},
        {4, "SCS", "FL FR FC BC"},
        {5, "SCC", "FL FR FC BL BR"},
        {6, "SCCL", "FL FR FC LFE BL BR"},
        {7, "SCCCL", "FL FR FC LFE BL BR SL SR"},
        {0, "", ""},
        {8, "", ""},
    };
    for (const ConfigurationCase &c : cases) {
        const ConfigurationLayout &layout = configuration_layout(c.configuration);
        std::string elements;
        // An element that is neither a single nor a pair is shown as 'L', so the string also
        // catches a wrong order or a missing element.
        for (int32_t i = 0; i < layout.count; ++i)
            elements += layout.elements[i].element_id == ID_SCE   ? 'S'
                        : layout.elements[i].element_id == ID_CPE ? 'C'
                                                                  : 'L';
        EXPECT_EQ(elements, c.elements) << c.configuration;
        EXPECT_EQ(in_output_order(configuration_mask(layout)), c.output_order) << c.configuration;
    }
}

// Stream order and output order differ here: the side pair comes before the back pair in the
// stream, while the mask puts BL BR ahead of SL SR.
TEST(Speakers, ConfigurationSevenPutsTheSecondPairAtTheSidesAndTheThirdAtTheBack) {
    const ConfigurationLayout &layout = configuration_layout(7);
    EXPECT_EQ(layout.elements[2].speakers[0], SPEAKER_SL);
    EXPECT_EQ(layout.elements[3].speakers[0], SPEAKER_BL);
    EXPECT_EQ(layout.elements[4].speakers[0], SPEAKER_LFE);
}

struct ProgramCase {
    const char *name;
    std::vector<std::pair<char, int32_t>> elements;  // position, is_cpe
    const char *speakers;                            // per element; "-" refused
};

// Walks a program configuration's elements as the map does, taking speakers in turn.
std::string program_speaker_list(const ProgramCase &c) {
    std::string out;
    // Carries the state from one element to the next: the same position and kind can get a
    // different answer once its first choice is taken.
    uint32_t taken = 0;
    for (auto [position, is_cpe] : c.elements) {
        int8_t s[2] = {NO_SPEAKER, NO_SPEAKER};
        if (!out.empty()) out += ",";
        // A refusal leaves the taken mask as it was and the walk goes on with the next element.
        if (program_speakers(position, is_cpe, taken, s) != 0) {
            out += "-";
            continue;
        }
        // For a single element the second slot may still hold NO_SPEAKER, so speaker_bit is called
        // with that value too.
        taken |= speaker_bit(s[0]) | speaker_bit(s[1]);
        out += NAMES[s[0]];
        if (is_cpe) {
            out += ' ';
            out += NAMES[s[1]];
        }
    }
    return out;
}

// The result depends on what came before. A single side element becomes the LFE after FL FR and
// FC, but is refused once an LFE element has taken that speaker. A second front pair moves on to
// FLC FRC, whereas a second side or back pair has nowhere to go.
TEST(Speakers, ProgramListsTakeSpeakersByPosition) {
    const ProgramCase cases[] = {
        {"5.1", {{'f', 0}, {'f', 1}, {'b', 1}, {'l', 0}}, "FC,FL FR,BL BR,LFE"},
        {"side and back", {{'f', 1}, {'s', 1}, {'b', 1}, {'b', 0}}, "FL FR,SL SR,BL BR,BC"},
        {"second front pair", {{'f', 1}, {'f', 1}, {'f', 0}}, "FL FR,FLC FRC,FC"},
        {"third front pair", {{'f', 1}, {'f', 1}, {'f', 1}}, "FL FR,FLC FRC,-"},
        {"second centre", {{'f', 0}, {'f', 0}}, "FC,-"},
        {"single side is the LFE", {{'f', 1}, {'f', 0}, {'s', 0}, {'b', 1}}, "FL FR,FC,LFE,BL BR"},
        {"single side after an LFE", {{'l', 0}, {'s', 0}}, "LFE,-"},
        {"second side pair", {{'s', 1}, {'s', 1}}, "SL SR,-"},
        {"second back pair", {{'b', 1}, {'b', 1}}, "BL BR,-"},
        {"second back single", {{'b', 0}, {'b', 0}}, "BC,-"},
        {"two LFEs", {{'l', 0}, {'l', 0}}, "LFE,-"},
    };
    for (const ProgramCase &c : cases) EXPECT_EQ(program_speaker_list(c), c.speakers) << c.name;
}

TEST(Speakers, OutputChannelCountsTheSpeakersBeforeIt) {
    // Configuration 7 has no FLC, FRC or BC, so SR is speaker 10 but output channel 7.
    const uint32_t surround = configuration_mask(configuration_layout(7));
    EXPECT_EQ(output_channel(surround, SPEAKER_FL), 0);
    EXPECT_EQ(output_channel(surround, SPEAKER_LFE), 3);
    EXPECT_EQ(output_channel(surround, SPEAKER_SR), 7);
    // the back centre of 4.0 follows FC directly
    EXPECT_EQ(output_channel(configuration_mask(configuration_layout(4)), SPEAKER_BC), 3);
}

}  // namespace
}  // namespace vedover
