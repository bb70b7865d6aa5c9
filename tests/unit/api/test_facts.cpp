// SPDX-License-Identifier: BSD-2-Clause
#include "api_fixture.h"

namespace vedover::test {

namespace {

// A silent mono frame with fill elements of the given extension types (each with two
// payload bytes after its type), then ID_END.
std::vector<uint8_t> block_with_fill(std::initializer_list<uint32_t> extension_types) {
    BitWriter w;
    put_silent_sce(w);
    for (const uint32_t type : extension_types) w.put(6, 3).put(3, 4).put(type, 4).put(0xA, 4).put(0x5A5A, 16);
    return end_block(w);
}

StreamFacts facts_of(Session &s, int32_t expect = 0) {
    StreamFacts f{-1, -1, -1, -1, -1, 0xFFFFFFFFu};
    EXPECT_EQ(DaRozirEvarad(&s.handle, DECODER_GET_FACTS, &f, s.message), expect) << s.message;
    return f;
}

}  // namespace

TEST(Facts, VersionIsTheHeadersWithOrWithoutAStream) {
    void *none = nullptr;
    StreamFacts f{};
    char message[128] = {};
    ASSERT_EQ(DaRozirEvarad(&none, DECODER_GET_FACTS, &f, message), 0);
    EXPECT_EQ(f.version_major, VEDOVER_VERSION_MAJOR);
    EXPECT_EQ(f.version_minor, VEDOVER_VERSION_MINOR);
    EXPECT_EQ(f.version_patch, VEDOVER_VERSION_PATCH);
    EXPECT_EQ(f.frames_decoded, 0);
    EXPECT_EQ(DaRozirEvarad(&none, DECODER_GET_FACTS, nullptr, message), 1);
    EXPECT_STREQ(message, "No record given");
    void *stale = reinterpret_cast<void *>(uintptr_t{0x7777});
    EXPECT_EQ(DaRozirEvarad(&stale, DECODER_GET_FACTS, &f, message), 1);
    EXPECT_STREQ(message, "Invalid decoder handle");
}

// Fill elements of types 13 and 14 are SBR payloads: counted per stream (frames that
// decode only), skipped bit for bit as any other fill element, and reset by open.
TEST(Facts, SbrPayloadsOfFillElementsAreCounted) {
    Session s;
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0) << s.message;
    struct Step {
        std::vector<uint8_t> block;
        int32_t result, sbr_after, frames_after;
    } steps[] = {
        {block_with_fill({0, 1}), 0, 0, 1},   // fill and fill data: not SBR
        {block_with_fill({13}), 0, 1, 2},
        {block_with_fill({14, 13, 2}), 0, 3, 3},
        {{0x00, 0x01}, 1, 3, 3},              // a frame that fails counts nothing
    };
    for (const Step &step : steps) {
        ASSERT_EQ(s.decode(step.block), step.result) << s.message;
        if (step.result == 0) {
            EXPECT_EQ(s.io.consumed_bytes, static_cast<int32_t>(step.block.size()));
        }
        const StreamFacts f = facts_of(s);
        EXPECT_EQ(f.sbr_payloads_seen, step.sbr_after);
        EXPECT_EQ(f.frames_decoded, step.frames_after);
        EXPECT_EQ(f.version_minor, VEDOVER_VERSION_MINOR);
    }
    ASSERT_EQ(s.open(esds_mono_48k(), 0), 0) << s.message;
    EXPECT_EQ(facts_of(s).sbr_payloads_seen, 0);
}

}  // namespace vedover::test
