// SPDX-License-Identifier: BSD-2-Clause
// Program configuration elements, channel placement and the consistency check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "unit/bitstream/pce_writer.h"

namespace vedover {
namespace {

using test::BitWriter;
using test::PceFields;

// Feeds program configuration elements and frame elements to the channel map and checks which
// channel slots they get. A PCE is written to bytes, read through the state's reader and, if
// accepted, fixes the map, after which frame elements are looked up by kind and tag. Without a PCE
// the slots are handed out in order of arrival and cleared for the next frame. All tests share
// this one state, so it has to be reset before each test and between the cases of a table. The
// accepted layouts are one single channel, two singles or one pair.
DecoderState state;

class ChannelMapTest : public ::testing::Test {
protected:
    // Also called by hand inside the table loops, since gtest runs it once per test and an error
    // text or selected program would otherwise carry over to the next case.
    void SetUp() override {
        test::reset_bitstream_state(state);
        state.config.sample_rate_index = 4;
        state.history.channel_map.no_pce = 1;
    }
    // Reads one PCE through the state's reader; the bytes must outlive the read.
    int32_t read_pce(const PceFields &fields) {
        BitWriter w;
        bytes_ = test::put_pce(w, fields).bytes();
        init_bit_reader(state.frame.reader, bytes_.data(), static_cast<int32_t>(bytes_.size()));
        return read_program_config(state, state.frame.pce);
    }
    // Places the elements of one frame; returns each element's channel.
    std::vector<int32_t> frame(const std::vector<std::pair<int32_t, int32_t>> &elements) {
        // Without a PCE this makes the slots count from 0 again, so the returned channels belong
        // to this frame alone.
        reset_channel_map(map());
        std::vector<int32_t> channels;
        for (auto [id, tag] : elements) channels.push_back(assign_frame_element(id, tag, map(), error()));
        return channels;
    }
    static ChannelMap &map() { return state.history.channel_map; }
    static ErrorState &error() { return state.frame.reader.error; }
    std::vector<uint8_t> bytes_;
};

void expect_channel(const ChannelInfo &c, int32_t tag, int32_t in_pair, int32_t first,
                    int32_t partner) {
    EXPECT_EQ(c.in_use, 1);
    EXPECT_EQ(c.element_tag, tag);
    EXPECT_EQ(c.in_pair, in_pair);
    // For a single channel the pair fields are not compared; callers pass 0 for them.
    if (in_pair) {
        EXPECT_EQ(c.first_of_pair, first);
        EXPECT_EQ(c.partner, partner);
    }
}

TEST_F(ChannelMapTest, PceWithOneCpeMapsAPair) {
    PceFields fields;
    fields.tag = 3;
    fields.front = {{1, 7}};
    fields.comment = "pair";
    ASSERT_EQ(read_pce(fields), 0);
    // The position equals the number of bytes written, so the alignment and the comment were
    // consumed as well.
    EXPECT_EQ(state.frame.reader.byte_position, static_cast<int32_t>(bytes_.size()));
    EXPECT_EQ(state.frame.pce.channel_count, 2);
    EXPECT_STREQ(state.frame.pce.comment, "pair");
    EXPECT_EQ(map().no_pce, 0);
    EXPECT_EQ(map().channel_count, 2);
    // The two halves of a pair share the tag and point at each other: slot 0 has partner 1 and is
    // the first, slot 1 has partner 0.
    expect_channel(map().channels[0], 7, 1, 1, 1);
    expect_channel(map().channels[1], 7, 1, 0, 0);

    // a frame's CPE is looked up by its tag
    reset_channel_map(map());  // fixed by the PCE: unchanged
    EXPECT_EQ(assign_frame_element(ID_CPE, 7, map(), error()), 0);
    // Repeating the element gives channel 0 again: with a PCE this is a lookup and uses up no
    // slot.
    EXPECT_EQ(assign_frame_element(ID_CPE, 7, map(), error()), 0);
    // Kind and tag must both match: tag 7 exists but as a pair, and tag 6 is not in the PCE at
    // all.
    EXPECT_LT(assign_frame_element(ID_SCE, 7, map(), error()), 0);
    EXPECT_LT(assign_frame_element(ID_CPE, 6, map(), error()), 0);
}

TEST_F(ChannelMapTest, PceWithTwoSingleChannels) {
    PceFields fields;
    fields.front = {{0, 1}, {0, 2}};
    ASSERT_EQ(read_pce(fields), 0);
    expect_channel(map().channels[0], 1, 0, 0, 0);
    expect_channel(map().channels[1], 2, 0, 0, 0);
    // The channel follows the order in the PCE, not the order in the frame: tag 2 is asked for
    // first and still gets channel 1.
    EXPECT_EQ(assign_frame_element(ID_SCE, 2, map(), error()), 1);
    EXPECT_EQ(assign_frame_element(ID_SCE, 1, map(), error()), 0);
    // an LFE is looked up like a single channel
    EXPECT_EQ(assign_frame_element(ID_LFE, 2, map(), error()), 1);
    EXPECT_LT(assign_frame_element(ID_SCE, 3, map(), error()), 0);
    // An element that the PCE does not list is refused through the negative return value, without
    // setting abort.
    EXPECT_EQ(error().abort, 0);
}

TEST_F(ChannelMapTest, PceRefusals) {
    struct Case {
        const char *name;
        PceFields fields;
        const char *message;
    };
    PceFields sce_cpe, side, back, lfe, mono, stereo, matrix, three;
    // One single and one pair would need 1 + 2 = 3 channels, as do the three singles below.
    sce_cpe.front = {{0, 0}, {1, 1}};
    three.front = {{0, 0}, {0, 1}, {0, 2}};
    side.front = {{0, 0}};
    side.side = {{0, 1}};
    side.mono_mixdown = 1;  // the position is refused before any mixdown is looked at
    back.back = {{1, 0}};
    back.stereo_mixdown = 1;
    // The front pair is acceptable by itself, so the LFE entry is what gets refused, ahead of the
    // matrix mixdown that is also set.
    lfe.front = {{1, 0}};
    lfe.lfe = {{0, 0}};
    lfe.matrix_mixdown = 1;
    mono.front = {{0, 0}};
    mono.mono_mixdown = 1;
    // With two mixdowns set the message names the first in the order mono, stereo, matrix.
    mono.stereo_mixdown = 1;
    stereo.stereo_mixdown = 1;
    stereo.matrix_mixdown = 1;
    matrix.front = {{1, 0}};
    matrix.matrix_mixdown = 1;
    const Case cases[] = {
        {"SCE then CPE", sce_cpe, "Unanticipated front channel"},
        {"three SCEs", three, "Unanticipated front channel"},
        {"side", side, "Unanticipated side channel"},
        {"back", back, "Unanticipated back channel"},
        {"LFE", lfe, "Unanticipated LFE channel"},
        {"mono mixdown", mono, "Unanticipated mono mixdown channel"},
        {"stereo mixdown", stereo, "Unanticipated stereo mixdown channel"},
        {"matrix mixdown", matrix, "Unanticipated matrix mixdown channel"},
    };
    for (const Case &c : cases) {
        SetUp();
        EXPECT_EQ(read_pce(c.fields), 1) << c.name;
        EXPECT_STREQ(error().text, c.message) << c.name;
        // A refused PCE leaves the map without a PCE, and the refusal is not fatal. The reader
        // still stands at the end of the element, so whatever follows it can be read.
        EXPECT_EQ(map().no_pce, 1) << c.name;
        EXPECT_EQ(error().abort, 0) << c.name;
        EXPECT_EQ(state.frame.reader.byte_position, static_cast<int32_t>(bytes_.size())) << c.name;
    }
}

TEST_F(ChannelMapTest, PceOfAnotherProgramIsReadAndIgnored) {
    PceFields first;
    first.tag = 1;
    first.front = {{1, 4}};
    ASSERT_EQ(read_pce(first), 0);

    PceFields other;
    other.tag = 2;
    other.front = {{0, 9}};
    other.side = {{0, 1}};  // would be refused if it were applied
    // The longest comment its 8-bit length can announce; the terminator then lands at index 255,
    // so the comment field needs room for 256 characters.
    other.comment = std::string(255, 'x');
    EXPECT_EQ(read_pce(other), 0);
    EXPECT_EQ(state.frame.reader.byte_position, static_cast<int32_t>(bytes_.size()));
    EXPECT_EQ(state.frame.pce.comment[254], 'x');
    EXPECT_EQ(state.frame.pce.comment[255], '\0');
    // The map still holds the pair from program 1, while frame.pce has been overwritten with the
    // ignored program's fields.
    EXPECT_EQ(map().channel_count, 2);
    expect_channel(map().channels[0], 4, 1, 1, 1);

    // a new stream selects its own program again
    test::reset_bitstream_state(state);
    state.history.channel_map.no_pce = 1;
    // Program 2 is now the first one read and will be applied, so its side channel would get it
    // refused.
    other.side.clear();
    EXPECT_EQ(read_pce(other), 0);
    EXPECT_EQ(state.history.selected_pce_tag, 2);
    EXPECT_EQ(map().channel_count, 1);
    expect_channel(map().channels[0], 9, 0, 0, 0);
}

TEST_F(ChannelMapTest, PceSetsTheStreamsRateAndProfile) {
    PceFields fields;
    // Index 11 and profile 2 differ from the 4 set in SetUp and from the PceFields defaults, so
    // the values can only have come from this element.
    fields.sample_rate_index = 11;
    fields.profile = 2;
    fields.front = {{0, 0}};
    ASSERT_EQ(read_pce(fields), 0);
    EXPECT_EQ(state.config.sample_rate_index, 11);
    EXPECT_EQ(state.config.profile, 2);
}

TEST_F(ChannelMapTest, FrameElementsWithoutPce) {
    struct Case {
        const char *name;
        std::vector<std::pair<int32_t, int32_t>> elements;
        std::vector<int32_t> channels;  // negative: refused
        const char *message;
        int32_t abort;
    };
    // Two refusals differ in weight: a CPE after an SCE leaves abort at 0, an SCE after a CPE sets
    // it. In the repeat case the third element returns channel 1 although abort is set, so the
    // return value alone does not show that an element was accepted.
    const Case cases[] = {
        {"SCE SCE", {{ID_SCE, 0}, {ID_SCE, 1}}, {0, 1}, "", 0},
        {"CPE", {{ID_CPE, 5}}, {0}, "", 0},
        {"SCE CPE", {{ID_SCE, 0}, {ID_CPE, 0}}, {0, -1}, "Unanticipated front channel", 0},
        {"CPE SCE", {{ID_CPE, 0}, {ID_SCE, 0}}, {0, -1}, "Unanticipated channel", 1},
        {"SCE SCE repeat", {{ID_SCE, 0}, {ID_SCE, 1}, {ID_SCE, 1}}, {0, 1, 1},
         "Unanticipated channel", 1},
        {"LFE", {{ID_LFE, 0}}, {-1}, "Unanticipated LFE channel", 0},
    };
    for (const Case &c : cases) {
        SetUp();
        const std::vector<int32_t> got = frame(c.elements);
        ASSERT_EQ(got.size(), c.channels.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            // any negative value means refused
            const int32_t expected = c.channels[i] < 0 ? -1 : c.channels[i];
            EXPECT_EQ(got[i] < 0 ? -1 : got[i], expected) << c.name << " element " << i;
        }
        EXPECT_STREQ(error().text, c.message) << c.name;
        EXPECT_EQ(error().abort, c.abort) << c.name;
        // Elements that do not fit must not push the count past the two channels.
        EXPECT_LE(map().channel_count, 2) << c.name;
    }
}

TEST_F(ChannelMapTest, FrameResetClearsAllButTheTags) {
    frame({{ID_CPE, 6}});
    reset_channel_map(map());
    EXPECT_EQ(map().channel_count, 0);
    for (int32_t slot = 0; slot < 2; ++slot) {  // the two slots the pair took
        const ChannelInfo &c = map().channels[slot];
        EXPECT_EQ(c.in_use, 0);
        EXPECT_EQ(c.in_pair, 0);
        // The old tag survives the reset, so a slot's tag means nothing unless in_use is 1.
        EXPECT_EQ(c.element_tag, 6);
    }
}

TEST_F(ChannelMapTest, LayoutChangeBetweenFramesIsInconsistent) {
    using Frame = std::vector<std::pair<int32_t, int32_t>>;
    const Frame mono = {{ID_SCE, 0}};
    const Frame stereo = {{ID_CPE, 0}};
    // Has two channels like the stereo frame, so telling them apart takes more than a comparison
    // of the counts.
    const Frame dual = {{ID_SCE, 0}, {ID_SCE, 1}};
    struct Case {
        const char *name;
        Frame first, later;
        int32_t inconsistent;
    };
    const Case cases[] = {
        {"mono then stereo", mono, stereo, 1},
        {"stereo then mono", stereo, mono, 1},
        {"pair then two singles", stereo, dual, 1},
        {"one single then two", mono, dual, 1},
        {"same stereo", stereo, stereo, 0},
        {"two singles then one", dual, mono, 0},  // only the channels in use now are compared
    };
    for (const Case &c : cases) {
        SetUp();
        frame(c.first);
        // The 1 marks the first frame, whose layout is kept in saved_channels; the call with 0
        // compares the later frame against it. The reset inside frame() clears the map but not the
        // saved copy.
        check_channel_config(map(), state.history.saved_channels, 1, error());
        frame(c.later);
        check_channel_config(map(), state.history.saved_channels, 0, error());
        EXPECT_EQ(error().abort, c.inconsistent) << c.name;
        if (c.inconsistent) {
            EXPECT_STREQ(error().text, "Channel configuration inconsistency") << c.name;
        }
    }
}

}  // namespace
}  // namespace vedover
