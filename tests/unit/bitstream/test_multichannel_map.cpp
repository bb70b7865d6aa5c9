// SPDX-License-Identifier: BSD-2-Clause
// Multichannel layouts: channel configurations 3 to 7 and program configurations as fixed
// maps, each frame's elements placed into them, and the check that a frame fills its layout.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "bitstream/speakers.h"
#include "unit/bitstream/pce_writer.h"

namespace vedover {
namespace {

using test::BitWriter;
using test::PceFields;
using Frame = std::vector<std::pair<int32_t, int32_t>>;  // element id, tag

// The tests put a channel layout into one decoder state, either from a configuration number or by
// writing program configuration bits and reading them back. Frames of (element id, tag) pairs are
// then placed into that layout, and each placement is turned into text such as "FC@2" for
// comparison. Speaker numbers index this table and are also the bit positions of a speaker mask,
// so its order has to follow the speaker numbering. Errors collect in the bit reader's error
// state, which means a fresh SetUp is needed before each independent case.
const char *const NAMES[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC", "SL", "SR"};

// Shared by the tests in this file and reached through map() and error(), so what one case leaves
// here is visible to the next until SetUp resets it.
DecoderState state;

class MultichannelMap : public ::testing::Test {
protected:
    // Also called from inside test bodies, between the cases of a loop and before a second
    // program, to drop the previous layout and error. Configuration 7 needs eight channels, so a
    // smaller build skips.
    void SetUp() override {
        if (MAX_CHANNELS < 8) GTEST_SKIP() << "a build of " << MAX_CHANNELS << " channels";
        test::reset_bitstream_state(state);
        state.config.sample_rate_index = 3;
        // Selects the multichannel rules; TwoChannelOpenKeepsTheStereoRules clears it again after
        // SetUp.
        state.config.multichannel_open = 1;
    }
    // Round trip through real bits: the fields are serialised, the state's reader is pointed at
    // the bytes and the parser builds the map. The tests expect 0 for an accepted program and 1
    // for a refused one.
    int32_t read_pce(const PceFields &fields) {
        BitWriter w;
        // The reader is given a raw pointer, so the bytes live in a member and stay valid after
        // this function returns.
        bytes_ = test::put_pce(w, fields).bytes();
        init_bit_reader(state.frame.reader, bytes_.data(), static_cast<int32_t>(bytes_.size()));
        return read_program_config(state, state.frame.pce);
    }
    // Places one frame's elements and names the output channel each one's first slot
    // writes ("-" when refused), then runs the end-of-frame check.
    std::string frame(const Frame &elements) {
        // Starts a new frame on the existing layout, which is why the same full frame can be
        // placed twice without an error.
        reset_channel_map(map());
        std::string out;
        for (auto [id, tag] : elements) {
            const int32_t c = assign_frame_element(id, tag, map(), error());
            if (!out.empty()) out += ' ';
            // A refused element still adds its own entry, so the text keeps one item per element,
            // and the error it raised stays for the caller to inspect.
            if (c < 0) {
                out += '-';
                continue;
            }
            const ChannelInfo &info = map().channels[c];
            out += NAMES[info.speaker];
            // The output channel depends on which speakers the layout has: BL is channel 4 in
            // configuration 6 but 3 in configuration 5, where no LFE comes before it.
            out += '@' + std::to_string(output_channel(map().speaker_mask, info.speaker));
        }
        check_channel_config(map(), state.history.saved_channels, 0, error());
        return out;
    }
    static ChannelMap &map() { return state.history.channel_map; }
    static ErrorState &error() { return state.frame.reader.error; }
    std::vector<uint8_t> bytes_;
};

TEST_F(MultichannelMap, ConfigurationsThreeToSevenPlaceTheirElementsBySpeaker) {
    const struct {
        int32_t configuration;
        Frame elements;
        const char *placed;  // speaker@output channel of each element's first channel
    } cases[] = {
        {3, {{ID_SCE, 0}, {ID_CPE, 0}}, "FC@2 FL@0"},
        {4, {{ID_SCE, 0}, {ID_CPE, 0}, {ID_SCE, 1}}, "FC@2 FL@0 BC@3"},
        {5, {{ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}}, "FC@2 FL@0 BL@3"},
        {6, {{ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}, {ID_LFE, 0}}, "FC@2 FL@0 BL@4 LFE@3"},
        {7, {{ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}, {ID_CPE, 2}, {ID_LFE, 0}}, "FC@2 FL@0 SL@6 BL@4 LFE@3"},
        // an LFE element takes the LFE slot even ahead of the centre
        {6, {{ID_LFE, 0}, {ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}}, "LFE@3 FC@2 FL@0 BL@4"},
    };
    for (const auto &c : cases) {
        // Clears the error and layout of the previous case, so a failure is reported against its
        // own configuration only.
        SetUp();
        ASSERT_EQ(build_configuration_layout(map(), c.configuration), 0) << c.configuration;
        EXPECT_EQ(map().speaker_mask, configuration_mask(configuration_layout(c.configuration)));
        EXPECT_EQ(frame(c.elements), c.placed) << c.configuration;
        EXPECT_EQ(error().abort, 0) << c.configuration << ": " << error().text;
    }
}

TEST_F(MultichannelMap, FrameThatDoesNotFillItsLayoutIsInconsistent) {
    const Frame full = {{ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}, {ID_LFE, 0}};
    const struct {
        const char *name;
        Frame elements;
        const char *message;
    } cases[] = {
        {"the same again", full, ""},
        {"no LFE", {{ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}}, "Channel configuration inconsistency"},
        {"stereo only", {{ID_CPE, 0}}, "Channel configuration inconsistency"},
        {"one pair too many", {{ID_SCE, 0}, {ID_CPE, 0}, {ID_CPE, 1}, {ID_CPE, 2}, {ID_LFE, 0}}, "Unanticipated channel"},
    };
    for (const auto &c : cases) {
        SetUp();
        ASSERT_EQ(build_configuration_layout(map(), 6), 0);
        // The layout is first filled correctly and shown to be free of errors, so an abort after
        // the second frame can only come from that frame.
        frame(full);
        ASSERT_EQ(error().abort, 0);
        frame(c.elements);
        EXPECT_EQ(error().abort != 0, *c.message != 0) << c.name;
        if (*c.message) {
            // For the extra pair, the text must still be the one from placement, even though
            // frame() runs the end-of-frame check afterwards.
            EXPECT_STREQ(error().text, c.message) << c.name;
        }
    }
}

TEST_F(MultichannelMap, ProgramWithSideAndBackElementsMatchesTagsAndIgnoresMixdowns) {
    PceFields pce;
    pce.sample_rate_index = 3;
    // Each entry is (is it a pair, tag): here a pair with tag 1, then a single with tag 0.
    pce.front = {{1, 1}, {0, 0}};
    pce.side = {{1, 2}};
    pce.back = {{0, 3}};
    pce.lfe = {{0, 4}};
    pce.matrix_mixdown = 1;  // read and left to the host
    ASSERT_EQ(read_pce(pce), 0) << error().text;
    EXPECT_EQ(map().multichannel, 1);
    // Three front channels, two side, one back and one LFE.
    EXPECT_EQ(map().channel_count, 7);
    // 6.1: FL FR FC LFE BC SL SR
    EXPECT_EQ(map().speaker_mask, 0x70Fu);
    // elements found by tag, in any order
    EXPECT_EQ(frame({{ID_LFE, 4}, {ID_SCE, 3}, {ID_CPE, 2}, {ID_SCE, 0}, {ID_CPE, 1}}), "LFE@3 BC@4 SL@5 FC@2 FL@0");
    EXPECT_EQ(error().abort, 0) << error().text;
    // a tag the program does not list has no place
    EXPECT_EQ(frame({{ID_SCE, 9}}), "-");
    EXPECT_NE(error().abort, 0);
}

// The first four programs ask for a speaker position that is already taken. In the last, each
// element finds free speakers, but one single and four pairs make nine channels.
TEST_F(MultichannelMap, ProgramsThatDoNotFitAreRefused) {
    const struct {
        const char *name;
        PceFields pce;
        const char *message;
    } cases[] = {
        {"second centre", [] { PceFields p; p.front = {{0, 0}, {0, 1}, {1, 0}}; return p; }(), "Unanticipated front channel"},
        {"second side pair", [] { PceFields p; p.front = {{1, 0}}; p.side = {{1, 1}, {1, 2}}; return p; }(),
         "Unanticipated side channel"},
        {"second back single", [] { PceFields p; p.back = {{0, 1}, {0, 2}}; return p; }(), "Unanticipated back channel"},
        {"side single beside an LFE", [] { PceFields p; p.front = {{1, 0}}; p.side = {{0, 1}}; p.lfe = {{0, 0}}; return p; }(),
         "Unanticipated side channel"},
        {"nine channels", [] { PceFields p; p.front = {{0, 0}, {1, 0}, {1, 1}}; p.side = {{1, 2}}; p.back = {{1, 3}}; return p; }(),
         "Nonsupport Multi-Channel !!"},
    };
    for (const auto &c : cases) {
        SetUp();
        EXPECT_EQ(read_pce(c.pce), 1) << c.name;
        EXPECT_STREQ(error().text, c.message) << c.name;
    }
}

TEST_F(MultichannelMap, TwoChannelOpenKeepsTheStereoRules) {
    state.config.multichannel_open = 0;
    PceFields pce;
    pce.front = {{1, 0}};
    pce.back = {{1, 1}};
    // The back pair is refused here because the state was opened for two channels.
    EXPECT_EQ(read_pce(pce), 1);
    EXPECT_STREQ(error().text, "Unanticipated back channel");
    // and a program of two front channels is the same map either way
    SetUp();
    PceFields stereo;
    stereo.front = {{1, 0}};
    ASSERT_EQ(read_pce(stereo), 0);
    // SetUp has set multichannel_open again, yet a lone front pair is still not marked as
    // multichannel.
    EXPECT_EQ(map().multichannel, 0);
}

}  // namespace
}  // namespace vedover
