#include <gtest/gtest.h>

#include "host/containers/gapless.h"

using namespace vedover::host;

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
    t.edit = Edit{true, 1024, 4000};
    EXPECT_EQ(edit_window(t).first, 1024u);
    EXPECT_EQ(edit_window(t).count, 176400u);
    t.edit.segment_duration = 0;  // "the whole media": keep the rest after the priming
    EXPECT_EQ(edit_window(t).count, 177424u - 1024u);
}

TEST(Gapless, SliceFrameAgainstTheWindow) {
    const TrimWindow w{1500, 3000};  // keep samples 1500 .. 4499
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
    const FrameSlice inside = slice_frame(TrimWindow{100, 10}, 0, 1024);
    EXPECT_EQ(inside.skip, 100u);
    EXPECT_EQ(inside.keep, 10u);
}
