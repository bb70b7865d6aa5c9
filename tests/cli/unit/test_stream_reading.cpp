// SPDX-License-Identifier: BSD-2-Clause
// Reading a stream container as the decoding goes: the units read in pieces and taken
// are the units read whole, and the silence filled for a gap in the timeline is bounded.
#include <gtest/gtest.h>

#include "host/containers/access_units.h"
#include "host/containers/flv.h"
#include "host/containers/loas.h"
#include "host/containers/matroska.h"
#include "host/containers/mpegts.h"
#include "host/input/input.h"
#include "support/test_files.h"

using namespace vedover::host;

namespace {

using Open = bool (*)(StreamBuffer &, Track &, ContainerInfo &, std::string &);

// The units of a track, each as bytes (empty for a lost one), taken `step` at a time
// with the units before dropped, as the feeder takes them.
std::vector<std::vector<uint8_t>> take_units(Track &track, size_t step) {
    std::vector<std::vector<uint8_t>> out;
    for (;;) {
        const size_t n = std::min(step, track.samples.size());
        for (size_t i = 0; i < n; ++i) {
            const Sample &s = track.samples[i];
            out.emplace_back(track.units.begin() + static_cast<std::ptrdiff_t>(s.offset),
                             track.units.begin() + static_cast<std::ptrdiff_t>(s.offset + s.size));
        }
        drop_taken_units(track, n);
        if (!track.samples.empty()) continue;
        if (!track.read_more) break;
        if (!track.read_more(track)) track.read_more = nullptr;  // (the last read may add units)
    }
    return out;
}

std::vector<std::vector<uint8_t>> read_with(Open open, const std::string &name, size_t step, uint64_t &taken) {
    InputFile file;
    std::string error;
    EXPECT_TRUE(open_input(testfiles::vector_path("containers/" + name), file, error)) << error;
    StreamBuffer stream;
    init_stream_buffer(stream, file.fd, 4096);
    Track track;
    ContainerInfo info;
    EXPECT_TRUE(open(stream, track, info, error)) << name << ": " << error;
    auto units = take_units(track, step);
    taken = track_units(track);
    EXPECT_EQ(track.claimed_samples, units.size()) << name;
    if (name.find("damage/") == std::string::npos) {
        EXPECT_TRUE(track.damage.empty()) << name << ": " << track.damage.front();
    }
    close_input(file);
    return units;
}

}  // namespace

TEST(StreamReading, PiecesTakenAreTheUnitsReadWhole) {
    const struct {
        const char *file;
        Open whole, as_needed;
    } cases[] = {
        {"adts.ts", read_mpegts, open_mpegts_stream},     {"latm.ts", read_mpegts, open_mpegts_stream},
        {"music_8s.ts", read_mpegts, open_mpegts_stream}, {"loas.latm", read_loas_file, open_loas_stream},
        {"audio.mka", read_matroska, open_matroska_stream}, {"audio.flv", read_flv, open_flv_stream},
        {"damage/first_config_damaged.latm", read_loas_file, open_loas_stream},  // units placed out of order
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        uint64_t whole_count = 0, count = 0;
        const auto whole = read_with(c.whole, c.file, SIZE_MAX, whole_count);
        ASSERT_GE(whole.size(), 37u);
        EXPECT_EQ(whole_count, whole.size());
        for (const size_t step : {size_t{1}, size_t{5}}) {
            EXPECT_TRUE(read_with(c.as_needed, c.file, step, count) == whole) << step;
            EXPECT_EQ(count, whole.size());
        }
    }
}

// Gaps are filled up to the declared length (60 s without one), and all the silence
// filled stays within the audio present and one such limit.
TEST(StreamReading, GapsFilledAreBounded) {
    constexpr uint64_t RATE = 48000, LIMIT = 60 * RATE / 1024;  // 2812 frames
    const struct {
        uint64_t gap, declared, present, filled;
        bool fills;
    } cases[] = {
        {1, 0, 10, 0, true},              {LIMIT, 0, 10, 0, true},
        {LIMIT + 1, 0, 100000, 0, false},  // longer than a live capture's limit
        {5000, 6000, 10000, 0, true},     // within the declared length
        {6001, 6000, 10000, 0, false},    // longer than the whole track
        {100, 0, 50, LIMIT, false},       // the silence would pass the audio and the limit
        {100, 0, 200, LIMIT, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(fills_gap(c.gap, RATE, c.declared, c.present, c.filled), c.fills)
            << c.gap << " " << c.declared << " " << c.present << " " << c.filled;
}
