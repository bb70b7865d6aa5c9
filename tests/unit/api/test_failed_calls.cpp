// SPDX-License-Identifier: BSD-2-Clause
// A decode call that fails costs only itself: it starts with a clear error record, leaves the
// stream's configuration, history and overlap as they were, and the frames after it decode
// exactly as they would have without it.
#include <cstring>
#include <set>

#include "api/decoder.h"
#include "api_fixture.h"
#include "support/raw_stream_decoder.h"

namespace vedover::test {

namespace {

// What a failed call must leave alone, copied out of the stream's context.
struct StreamSnapshot {
    StreamConfig config;
    StreamHistory history;
    int32_t overlap[MAX_CHANNELS][FRAME_LENGTH];
};

StreamSnapshot snapshot(Session &s) {
    const DecoderState &state = *stream_from_handle(&s.handle);
    StreamSnapshot out;
    std::memcpy(&out.config, &state.config, sizeof out.config);
    std::memcpy(&out.history, &state.history, sizeof out.history);
    std::memcpy(out.overlap, state.overlap, sizeof out.overlap);
    return out;
}

bool same(const StreamSnapshot &a, const StreamSnapshot &b) {
    return std::memcmp(&a.config, &b.config, sizeof a.config) == 0 &&
           std::memcmp(&a.history, &b.history, sizeof a.history) == 0 &&
           std::memcmp(a.overlap, b.overlap, sizeof a.overlap) == 0;
}

// The ADTS frames of a vector, each exactly its aac_frame_length.
std::vector<std::vector<uint8_t>> adts_frames(const std::string &name) {
    const std::vector<uint8_t> bytes = read_file(vector_path(name));
    std::vector<std::vector<uint8_t>> frames;
    for (size_t at = 0; at < bytes.size();) {
        const int32_t length = adts_frame_length(bytes.data() + at, bytes.size() - at);
        if (length <= 0 || at + static_cast<size_t>(length) > bytes.size()) break;
        frames.emplace_back(bytes.begin() + static_cast<long>(at),
                            bytes.begin() + static_cast<long>(at) + length);
        at += static_cast<size_t>(length);
    }
    return frames;
}

// Each frame's PCM and status; before the frames listed in `bad_before`, a failing chunk is
// offered first, whose call must fail and leave the stream as it was.
std::vector<std::vector<int16_t>> decode_frames(const std::vector<std::vector<uint8_t>> &frames,
                                                const std::vector<uint8_t> &bad_chunk,
                                                const std::set<size_t> &bad_before) {
    Session s;
    std::vector<std::vector<int16_t>> out;
    EXPECT_EQ(s.open(frames[0]), 0) << s.message;
    for (size_t k = 0; k < frames.size(); ++k) {
        if (bad_before.count(k)) {
            const StreamSnapshot before = snapshot(s);
            EXPECT_EQ(s.decode(bad_chunk), 1) << "frame " << k;
            EXPECT_TRUE(same(before, snapshot(s))) << "frame " << k;
        }
        const int32_t status = s.decode(frames[k]);
        out.emplace_back(s.pcm, s.pcm + (status == 0 ? s.io.output_bytes / 2 : 0));
        out.back().push_back(static_cast<int16_t>(status));
    }
    return out;
}

}  // namespace

// A chunk cut to 5 bytes (a header that promises a frame the chunk does not hold) between any
// two frames: every frame decodes as in the undisturbed stream.
TEST(FailedCalls, FramesAfterAShortChunkDecodeAsIfItHadNotBeenOffered) {
    for (const char *name : {"tone_mono_44k.aac", "crc_stereo_48k.aac"}) {
        SCOPED_TRACE(name);
        const std::vector<std::vector<uint8_t>> frames = adts_frames(name);
        ASSERT_GT(frames.size(), 40u);
        const std::vector<std::vector<int16_t>> clean = decode_frames(frames, {}, {});
        const std::vector<uint8_t> five(frames[20].begin(), frames[20].begin() + 5);
        const std::vector<std::vector<int16_t>> disturbed = decode_frames(frames, five, {1, 20, 21, 39});
        ASSERT_EQ(disturbed.size(), clean.size());
        for (size_t k = 0; k < clean.size(); ++k) ASSERT_EQ(disturbed[k], clean[k]) << "frame " << k;
    }
}

// Each way a call can fail, in a stereo stream with a common-window pair history: the stream's
// configuration, history and overlap stay as they were, and the next frame decodes as before.
TEST(FailedCalls, EveryKindOfFailureLeavesTheStreamAsItWas) {
    const std::vector<std::vector<uint8_t>> frames = adts_frames("transients_stereo_48k.aac");
    ASSERT_GT(frames.size(), 12u);
    std::vector<uint8_t> no_end = frames[8];
    no_end.resize(no_end.size() / 2);  // the elements run past the chunk
    std::vector<uint8_t> coupling(frames[8].begin(), frames[8].begin() + 7);
    coupling.push_back(0x40);  // ID_CCE
    std::vector<uint8_t> mono_block(frames[8].begin(), frames[8].begin() + 7);
    BitWriter w;
    put_silent_sce(w);
    const std::vector<uint8_t> sce = end_block(w);
    mono_block.insert(mono_block.end(), sce.begin(), sce.end());  // a layout unlike the first frame's
    const struct {
        const char *name;
        std::vector<uint8_t> chunk;
    } cases[] = {
        {"empty chunk", {}},
        {"five bytes", std::vector<uint8_t>(frames[8].begin(), frames[8].begin() + 5)},
        {"no syncword", {1, 2, 3, 4, 5, 6, 7, 8}},
        {"half a frame", no_end},
        {"coupling element", coupling},
        {"inconsistent layout", mono_block},
    };
    const std::vector<std::vector<int16_t>> clean = decode_frames(frames, {}, {});
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::vector<int16_t>> disturbed = decode_frames(frames, c.chunk, {8, 9});
        for (size_t k = 0; k < clean.size(); ++k) ASSERT_EQ(disturbed[k], clean[k]) << "frame " << k;
    }
}

}  // namespace vedover::test
