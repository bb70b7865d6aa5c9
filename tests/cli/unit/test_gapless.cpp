// SPDX-License-Identifier: BSD-2-Clause
#include <gtest/gtest.h>

#include "host/containers/gapless.h"

using namespace vedover::host;

// Checks the arithmetic that trims decoded audio: rescale converts a time between timescales,
// edit_window gives the first sample and the count to keep from a track's edit or gapless tag, and
// slice_frame says how much of one frame falls in that window. In the rescale cases a half rounds
// up (1 * 2 / 4 gives 1), a source timescale of 0 gives 0, and a result too large for 64 bits
// stays at UINT64_MAX.
TEST(Gapless, RescaleRoundsToNearest) {
    struct Case {
        uint64_t value;
        uint32_t from, to;
        uint64_t want;
    } cases[] = {
        {4000, 1000, 44100, 176400}, {1, 3, 2, 1},  {1, 4, 2, 1},         {1, 5, 2, 0},
        {0, 1000, 48000, 0},         {7, 0, 5, 0},  {UINT64_MAX, 1, 1000, UINT64_MAX},
    };
    for (const Case &c : cases)
        EXPECT_EQ(rescale(c.value, c.from, c.to), c.want) << c.value << " " << c.from << " " << c.to;
}

TEST(Gapless, EditWindowFromTheEditList) {
    Track t;
    t.movie_timescale = 1000;
    t.media_timescale = 44100;
    t.media_duration = 177424;
    EXPECT_EQ(edit_window(t).first, 0u);
    EXPECT_EQ(edit_window(t).count, UNLIMITED);
    // media_time counts in the media timescale and is used as it is, but segment_duration counts
    // in the movie timescale: 4000 / 1000 * 44100 = 176400.
    t.edit = Edit{true, 1024, 4000};
    EXPECT_EQ(edit_window(t).first, 1024u);
    EXPECT_EQ(edit_window(t).count, 176400u);
    t.edit.segment_duration = 0;  // "the whole media": keep the rest after the priming
    EXPECT_EQ(edit_window(t).count, 177424u - 1024u);
}

TEST(Gapless, SliceFrameAgainstTheWindow) {
    const TrimWindow w{1500, 3000};  // keep samples 1500 .. 4499
    // The frame at 1024 ends at 2047, so 1500 - 1024 = 476 are skipped and 548 kept; the one at
    // 4096 keeps 4500 - 4096 = 404. A frame wholly outside, on either side, is all skip.
    struct Case {
        uint64_t start;
        uint32_t skip, keep;
    } cases[] = {
        {0, 1024, 0}, {1024, 476, 548}, {2048, 0, 1024}, {4096, 0, 404}, {5120, 1024, 0},
    };
    for (const Case &c : cases) {
        const FrameSlice s = slice_frame(w, c.start, 1024);
        EXPECT_EQ(s.skip, c.skip) << c.start;
        EXPECT_EQ(s.keep, c.keep) << c.start;
    }
    const FrameSlice all = slice_frame(TrimWindow{}, 1u << 30, 1024);
    EXPECT_EQ(all.skip, 0u);
    EXPECT_EQ(all.keep, 1024u);
    // The window lies inside one frame, so skip and keep do not add up to 1024; the samples after
    // the kept ones are dropped without being counted.
    const FrameSlice inside = slice_frame(TrimWindow{100, 10}, 0, 1024);
    EXPECT_EQ(inside.skip, 100u);
    EXPECT_EQ(inside.keep, 10u);
}

// Without an edit the gapless tag trims: its delay, then its valid samples, or where it
// gives none, all but its padding; an edit list wins over it.
TEST(Gapless, EditWindowFromTheGaplessTag) {
    Track t;
    t.samples.resize(37);  // 37888 samples decoded
    // With a delay of 30000 and a padding of 9000 the two exceed the 37888 decoded samples, and
    // the count must be 0 and not wrap round. With neither valid samples nor padding there is no
    // end to work out, hence UNLIMITED.
    struct Case {
        GaplessTag tag;
        uint64_t first, count;
    } cases[] = {
        {{true, 1024, 864, 36000}, 1024, 36000},
        {{true, 2112, 0, 50000}, 2112, 50000},  // longer than the track: slice_frame stops at its end
        {{true, 1024, 864, 0}, 1024, 37888 - 1024 - 864},
        {{true, 1024, 0, 0}, 1024, UNLIMITED},
        {{true, 30000, 9000, 0}, 30000, 0},
        {{false, 1024, 864, 36000}, 0, UNLIMITED},
    };
    for (const Case &c : cases) {
        t.gapless_tag = c.tag;
        EXPECT_EQ(edit_window(t).first, c.first) << c.tag.delay;
        EXPECT_EQ(edit_window(t).count, c.count) << c.tag.delay;
    }
    t.gapless_tag = GaplessTag{true, 1024, 864, 36000};
    t.movie_timescale = 1000;
    t.media_timescale = 24000;
    // The tag set above would give 1024 and 36000, so these results show that the edit was used.
    t.edit = Edit{true, 2112, 1000};
    EXPECT_EQ(edit_window(t).first, 2112u);
    EXPECT_EQ(edit_window(t).count, 24000u);
}
