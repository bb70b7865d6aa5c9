// SPDX-License-Identifier: BSD-2-Clause
// Sample-rate records, long and short layouts, and the grouping of short blocks.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "bitstream/bit_reader.h"
#include "spectral/layout.h"
#include "support/bit_writer.h"
#include "tables/band_tables.h"

namespace vedover {
namespace {

using test::BitWriter;

// Checks the band table of each sample rate, the long and short layouts built on those tables, and
// the regrouping of a short layout. A rate index selects a record, and long_layout and
// short_layout give the matching WindowInfo by reference. For grouping, read_groups turns seven
// bits into WindowGroups, and fill_group_tables then writes group lengths and scaled band ends
// into a copy of a short layout. The copy matters because later checks compare against the shared
// layouts.
TEST(SampleRateTable, RecordsFollowTheBandRules) {
    struct Row {
        int32_t rate, long_bands, short_bands, first_long_width;
    };
    const Row rows[12] = {
        {96000, 41, 12, 4}, {88200, 41, 12, 4}, {64000, 47, 12, 4}, {48000, 49, 14, 4},
        {44100, 49, 14, 4}, {32000, 51, 14, 4}, {24000, 47, 15, 4}, {22050, 47, 15, 4},
        {16000, 43, 15, 8}, {12000, 43, 15, 8}, {11025, 43, 15, 8}, {8000, 40, 15, 12},
    };
    for (int32_t i = 0; i < 12; ++i) {
        const SampleRateRecord &r = sample_rate_record(i);
        EXPECT_EQ(&r, &SAMPLE_RATE_TABLE[i]);
        EXPECT_EQ(r.rate, rows[i].rate) << i;
        // The counts are asserted because the checks below index the end tables with count - 1; a
        // zero count would read before the array.
        ASSERT_EQ(r.long_band_count, rows[i].long_bands) << i;
        ASSERT_EQ(r.short_band_count, rows[i].short_bands) << i;
        EXPECT_EQ(r.long_band_ends[0], rows[i].first_long_width) << i;
        EXPECT_EQ(r.long_band_ends[r.long_band_count - 1], 1024) << i;
        EXPECT_EQ(r.short_band_ends[r.short_band_count - 1], 128) << i;
        for (int32_t b = 1; b < r.long_band_count; ++b)
            EXPECT_LT(r.long_band_ends[b - 1], r.long_band_ends[b]) << i << " long " << b;
        for (int32_t b = 1; b < r.short_band_count; ++b)
            EXPECT_LT(r.short_band_ends[b - 1], r.short_band_ends[b]) << i << " short " << b;
    }
    // shared as the standard shares them
    EXPECT_EQ(SAMPLE_RATE_TABLE[2].short_band_ends, SAMPLE_RATE_TABLE[0].short_band_ends);
    // Pointers are compared, so a second table with equal contents would fail. Indices 3 and 5
    // differ in their long bands yet use one short table, while 11 and 6 both have 15 short bands
    // and still need separate tables.
    EXPECT_EQ(SAMPLE_RATE_TABLE[5].short_band_ends, SAMPLE_RATE_TABLE[3].short_band_ends);
    EXPECT_NE(SAMPLE_RATE_TABLE[11].short_band_ends, SAMPLE_RATE_TABLE[6].short_band_ends);
}

TEST(SampleRateTable, IndicesWithoutARateHaveNoBands) {
    // Covers indices just past the 12 rates as well as -1 and 1000. The lookup has to give zero
    // counts with non-null tables, so loops over the bands do nothing.
    for (int32_t index : {12, 13, 14, 15, 16, -1, 1000}) {
        const SampleRateRecord &r = sample_rate_record(index);
        EXPECT_EQ(r.rate, 0) << index;
        EXPECT_EQ(r.long_band_count, 0) << index;
        EXPECT_EQ(r.short_band_count, 0) << index;
        ASSERT_NE(r.long_band_ends, nullptr) << index;
        ASSERT_NE(r.short_band_ends, nullptr) << index;
        EXPECT_EQ(long_layout(index).window_bands[0], 0) << index;
        EXPECT_EQ(short_layout(index).window_bands[0], 0) << index;
        EXPECT_EQ(short_layout(index).window_length[7], 128) << index;
    }
}

TEST(Layouts, LongAndShortAt44100) {
    for (uint8_t seq : {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE, LONG_STOP_SEQUENCE})
        EXPECT_EQ(&layout_for(4, seq), &long_layout(4));
    EXPECT_EQ(&layout_for(4, EIGHT_SHORT_SEQUENCE), &short_layout(4));

    const WindowInfo &l = long_layout(4);
    EXPECT_EQ(l.is_long, 1);
    EXPECT_EQ(l.num_windows, 1);
    EXPECT_EQ(l.window_length[0], 1024);
    EXPECT_EQ(l.window_bands[0], 49);
    EXPECT_EQ(l.section_bits[0], 5);
    EXPECT_EQ(l.num_groups, 1);
    EXPECT_EQ(l.group_length[0], 1);
    EXPECT_EQ(0, std::memcmp(l.block_band_end, BAND_ENDS_LONG_48000, sizeof BAND_ENDS_LONG_48000));

    const WindowInfo &s = short_layout(4);
    EXPECT_EQ(s.is_long, 0);
    EXPECT_EQ(s.num_windows, 8);
    EXPECT_EQ(s.frame_length, 1024);
    for (int w = 0; w < 8; ++w) {
        EXPECT_EQ(s.window_length[w], 128);
        EXPECT_EQ(s.window_bands[w], 14);
        EXPECT_EQ(s.section_bits[w], 3);
        EXPECT_EQ(s.band_end[w], BAND_ENDS_SHORT_48000);
        // Block band ends count from the start of the block, not of the window. Band 0 ends at 4,
        // so in window 2 it ends at 4 + 2 * 128 = 260.
        for (int b = 0; b < 14; ++b)
            EXPECT_EQ(s.block_band_end[w * 14 + b], BAND_ENDS_SHORT_48000[b] + 128 * w);
    }
    EXPECT_EQ(s.block_band_end[111], 1024);
    int32_t width_sum = 0;
    for (int b = 0; b < 14; ++b) width_sum += s.short_band_width[b];
    EXPECT_EQ(s.short_band_width[4], 4);
    EXPECT_EQ(s.short_band_width[5], 8);
    EXPECT_EQ(width_sum, 128);
}

// Every rate's layouts are what its band table gives: the block band ends run through the
// windows, and the long and short layouts of rates that share a table are the same.
TEST(Layouts, EveryRateFollowsItsBandTable) {
    for (int32_t index = 0; index < 12; ++index) {
        const SampleRateRecord &r = sample_rate_record(index);
        const WindowInfo &l = long_layout(index);
        ASSERT_EQ(l.window_bands[0], r.long_band_count) << index;
        EXPECT_EQ(l.band_end[0], r.long_band_ends) << index;
        EXPECT_EQ(0, std::memcmp(l.block_band_end, r.long_band_ends,
                                 sizeof(int16_t) * static_cast<size_t>(r.long_band_count)))
            << index;
        const WindowInfo &s = short_layout(index);
        ASSERT_EQ(s.window_bands[7], r.short_band_count) << index;
        EXPECT_EQ(s.block_band_end[8 * r.short_band_count - 1], 1024) << index;
        EXPECT_EQ(s.num_groups, 0) << index;  // set per channel stream
    }
    // Whole structs are compared byte by byte, so the table pointers have to agree as well as the
    // numbers. The second check takes 48000 and 32000, which share the short table alone.
    EXPECT_EQ(0, std::memcmp(&long_layout(3), &long_layout(4), sizeof(WindowInfo)));
    EXPECT_EQ(0, std::memcmp(&short_layout(3), &short_layout(5), sizeof(WindowInfo)));
}

// Reads the grouping bits through the reader.
WindowGroups read_groups(uint32_t bits7) {
    BitWriter w;
    const std::vector<uint8_t> bytes = w.put(bits7, 7).bytes();
    BitReader reader{};
    init_bit_reader(reader, bytes.data(), static_cast<int32_t>(bytes.size()));
    WindowGroups groups;
    // The fill pattern makes a field that read_grouping leaves unset show up as a wrong count or
    // window.
    std::memset(&groups, 0xEE, sizeof groups);
    read_grouping(reader, short_layout(4), groups);
    // One byte holds the seven bits, so one unread bit shows that exactly seven were taken.
    EXPECT_EQ(reader.bits_left, 1);
    return groups;
}

// Where each group ends; the groups must follow one another from window 0.
std::vector<int> entries(const WindowGroups &groups) {
    std::vector<int> out;
    EXPECT_EQ(groups.num_windows, 8);
    for (int g = 0; g < groups.num_groups; ++g) {
        // out.back() is the end of group g - 1, so gaps and overlaps are caught; it is not
        // evaluated for g = 0, when the list is empty.
        EXPECT_EQ(groups.first_window[g], g == 0 ? 0 : out.back());
        out.push_back(group_end(groups, g));
    }
    return out;
}

TEST(Grouping, PatternsGiveGroupsAndGroupedBandEnds) {
    // A 1 bit joins its window to the one before, a 0 bit starts a new group. In 0b0110001 windows
    // 1 to 7 read 0, 1, 1, 0, 0, 0, 1: windows 1 to 3 form a group, 6 and 7 another, and the rest
    // stand alone, giving ends 1, 4, 5, 6, 8.
    struct Case {
        uint32_t bits;  // window 1 first
        std::vector<int> ends;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {0b1111111, {8}, {8}},
        {0b0000000, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 1, 1, 1, 1, 1, 1, 1}},
        {0b0110001, {1, 4, 5, 6, 8}, {1, 3, 1, 1, 2}},
        {0b1110111, {4, 8}, {4, 4}},
    };
    // These rates have 14 and 15 short bands, which shows that the row stride follows the layout.
    for (int32_t index : {4, 11}) {
        const SampleRateRecord &r = sample_rate_record(index);
        for (const Case &c : cases) {
            const WindowGroups groups = read_groups(c.bits);
            EXPECT_EQ(entries(groups), c.ends) << c.bits;

            WindowInfo ics = short_layout(index);
            fill_group_tables(ics, groups);
            ASSERT_EQ(ics.num_groups, static_cast<int32_t>(c.lengths.size())) << c.bits;
            int32_t before = 0;  // coefficients of the groups before
            for (int32_t g = 0; g < ics.num_groups; ++g) {
                EXPECT_EQ(ics.group_length[g], c.lengths[g]) << c.bits << " group " << g;
                // Within a group each band is widened by the number of windows. With lengths {4,
                // 4} at 44100, band 0 of group 1 ends at 512 + 4 * 4 = 528.
                for (int32_t b = 0; b < r.short_band_count; ++b)
                    EXPECT_EQ(ics.block_band_end[g * r.short_band_count + b],
                              before + c.lengths[g] * r.short_band_ends[b])
                        << c.bits << " group " << g << " band " << b;
                before += c.lengths[g] * 128;
            }
            EXPECT_EQ(before, 1024);
        }
    }
}

TEST(Grouping, FillLeavesLongLayoutsAloneAndSingleWindowGroupsUngrouped) {
    WindowInfo ics = long_layout(4);
    fill_group_tables(ics, LONG_WINDOW_GROUPS);
    EXPECT_EQ(0, std::memcmp(&ics, &long_layout(4), sizeof ics));

    // eight groups of one window: the band ends are the ungrouped layout's
    ics = short_layout(4);
    fill_group_tables(ics, read_groups(0));
    EXPECT_EQ(ics.num_groups, 8);
    EXPECT_EQ(ics.group_length[7], 1);
    // sizeof covers the whole array, so entries past the 8 * 14 in use have to match too.
    EXPECT_EQ(0, std::memcmp(ics.block_band_end, short_layout(4).block_band_end,
                             sizeof ics.block_band_end));
}

}  // namespace
}  // namespace vedover
