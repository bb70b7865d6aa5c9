// SPDX-License-Identifier: BSD-2-Clause
// A failed decode says why, by class and code (damage apart from a tool the library lacks), and
// how far the host steps on.
#include "api_fixture.h"

namespace vedover::test {

namespace {

std::vector<uint8_t> esds_main_48k_mono() { return esds_payload(0x09, 0x88); }  // object type 1
std::vector<uint8_t> esds_ssr_48k_mono() { return esds_payload(0x19, 0x88); }   // object type 3

// SCE head with a long window: tag 0, global_gain, ics_info with max_sfb and the prediction bit.
BitWriter &long_sce(BitWriter &w, uint32_t global_gain, uint32_t max_sfb, uint32_t predictor = 0) {
    return w.put(0, 3).put(0, 4).put(global_gain, 8).put(0, 1).put(0, 2).put(0, 1).put(max_sfb, 6).put(predictor, 1);
}

std::vector<uint8_t> with_zeros(BitWriter &w, size_t zeros) {
    std::vector<uint8_t> bytes = end_block(w);
    bytes.insert(bytes.end(), zeros, 0);
    return bytes;
}

StreamFactsEx facts_of(Session &s) {
    StreamFactsEx f{};
    f.record_size = sizeof f;
    EXPECT_EQ(DaRozirEvarad(&s.handle, DECODER_GET_STREAM_FACTS, &f, s.message), 0) << s.message;
    return f;
}

// A silent stereo ADTS frame at 44.1 kHz whose header announces `length` bytes (0: its own),
// with `layer` in the layer bits.
std::vector<uint8_t> adts_frame(uint32_t length = 0, uint32_t layer = 0, bool coupling = false) {
    BitWriter w;
    if (coupling) w.put(2, 3);
    else put_silent_cpe(w);
    std::vector<uint8_t> block = coupling ? w.bytes() : end_block(w);
    if (length == 0) length = static_cast<uint32_t>(block.size() + 7);
    BitWriter header;
    header.put(0xFFF, 12).put(0, 1).put(layer, 2).put(1, 1).put(1, 2).put(4, 4).put(0, 1).put(2, 3);
    header.put(0, 4).put(length, 13).put(0x7FF, 11).put(0, 2);
    for (const uint8_t byte : block) header.put(byte, 8);
    return header.bytes();
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

TEST(FailureReasons, DamageIsToldFromAMissingTool) {
    BitWriter reserved, factor, sections, prediction, gain, pulses, truncated, ssr, extra, lfe;
    long_sce(reserved, 100, 1).put(12, 4).put(1, 5);                      // codebook 12
    long_sce(factor, 255, 1).put(1, 4).put(1, 5).put(0xA, 4);             // 255 + 1
    long_sce(sections, 100, 1).put(1, 4).put(3, 5);                       // 3 bands of max_sfb 1
    long_sce(prediction, 100, 0, 1);
    long_sce(gain, 100, 0).put(0, 1).put(0, 1).put(1, 1);                 // gain control
    pulses.put(0, 3).put(0, 4).put(100, 8).put(0, 1).put(2, 2).put(0, 1).put(0, 4).put(0, 7);
    pulses.put(1, 1).put(0, 1).put(0, 1);                                 // pulse data, short block
    put_silent_sce(truncated);                                            // no ID_END
    put_silent_sce(ssr);
    for (uint32_t tag = 0; tag < 3; ++tag) put_silent_sce(extra, tag);    // three in a stereo open
    lfe.put(3, 3).put(0, 4);                                              // an LFE element
    put_silent_ics(lfe);
    const struct {
        const char *name;
        std::vector<uint8_t> esds;
        std::vector<uint8_t> block;
        const char *message;
        int32_t failure_class, code;
    } cases[] = {
        {"reserved codebook", esds_mono_48k(), with_zeros(reserved, 8), "Failed to call huffdecode", FAILURE_DAMAGE,
         VEDOVER_FAIL_RESERVED_CODEBOOK},
        {"scale factor", esds_mono_48k(), with_zeros(factor, 8), "Failed to call huffdecode", FAILURE_DAMAGE,
         VEDOVER_FAIL_SCALE_FACTOR},
        {"section data", esds_mono_48k(), with_zeros(sections, 64), "Failed to call huffdecode", FAILURE_DAMAGE,
         VEDOVER_FAIL_SECTION_DATA},
        {"pulses in a short block", esds_mono_48k(), end_block(pulses), "Pulse data not allowed for short blocks",
         FAILURE_DAMAGE, VEDOVER_FAIL_SHORT_BLOCK_PULSES},
        {"truncated", esds_mono_48k(), truncated.bytes(), "Failed to GetByte 8 > 4", FAILURE_DAMAGE,
         VEDOVER_FAIL_TRUNCATED},
        {"a third channel", esds_mono_48k(), end_block(extra), "Failed to call huffdecode", FAILURE_DAMAGE,
         VEDOVER_FAIL_CHANNEL_LAYOUT},
        {"prediction", esds_main_48k_mono(), with_zeros(prediction, 8), "Failed to call huffdecode",
         FAILURE_UNSUPPORTED, VEDOVER_FAIL_PREDICTION},
        {"gain control", esds_mono_48k(), end_block(gain), "Gain control not implmented", FAILURE_UNSUPPORTED,
         VEDOVER_FAIL_GAIN_CONTROL},
        {"coupling", esds_mono_48k(), {0x40}, "nonsupport coupling channel", FAILURE_UNSUPPORTED,
         VEDOVER_FAIL_COUPLING},
        {"ssr", esds_ssr_48k_mono(), end_block(ssr), "nonsupport SSR profile", FAILURE_UNSUPPORTED,
         VEDOVER_FAIL_SSR},
        {"lfe in a two-channel open", esds_mono_48k(), end_block(lfe), "Failed to call huffdecode",
         FAILURE_UNSUPPORTED, VEDOVER_FAIL_CHANNELS},
    };
    BitWriter good;
    put_silent_sce(good);
    const std::vector<uint8_t> good_block = end_block(good);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_EQ(s.open(c.esds, 0), 0) << s.message;
        EXPECT_EQ(facts_of(s).last_failure_class, FAILURE_NONE);
        EXPECT_EQ(s.decode(c.block), 1);
        EXPECT_STREQ(s.message, c.message);
        StreamFactsEx f = facts_of(s);
        EXPECT_EQ(f.last_failure_class, c.failure_class);
        EXPECT_EQ(f.last_failure_code, c.code);
        // a frame that decodes leaves the last failure told; open clears it
        if (c.code != VEDOVER_FAIL_SSR) {
            EXPECT_EQ(s.decode(good_block), 0) << s.message;
            EXPECT_EQ(facts_of(s).last_failure_code, c.code);
        }
        ASSERT_EQ(s.open(c.esds, 0), 0);
        EXPECT_EQ(facts_of(s).last_failure_code, 0);
    }
}

// Where a failed ADTS call leaves the host: past the frame its header announces, or past what
// cannot be the start of one; never 0, so stepping on by consumed_bytes always advances.
TEST(FailureReasons, FailedAdtsFrameSaysHowFarToStep) {
    const std::vector<uint8_t> good = adts_frame();
    const std::vector<uint8_t> bad = adts_frame(0, 0, true);  // a coupling element
    const auto bad_length = static_cast<int32_t>(bad.size());
    const struct {
        const char *name;
        std::vector<uint8_t> chunk;
        int32_t consumed;
    } cases[] = {
        {"no syncword", {1, 2, 3, 4, 5, 6, 7, 8}, 8},
        {"no syncword, a last 0xFF", {1, 2, 3, 4, 5, 6, 7, 0xFF}, 7},
        {"a lone 0xFF", {0xFF}, 1},
        {"a failed frame, then the next", join({bad, good}), bad_length},
        {"junk, a failed frame, then the next", join({{9, 9, 9}, bad, good}), 3 + bad_length},
        {"a frame longer than the chunk", adts_frame(4000, 0, true), static_cast<int32_t>(bad.size())},
        {"a length shorter than its header", join({{9, 9}, adts_frame(5, 0, true), good}), 3},
        {"another layer", join({{9}, adts_frame(0, 1), good}), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Session s;
        ASSERT_EQ(s.open(good), 0) << s.message;
        s.pcm[0] = 77;
        EXPECT_EQ(s.decode(c.chunk), 1);
        EXPECT_EQ(s.io.consumed_bytes, c.consumed);
        EXPECT_EQ(s.io.output_bytes, 0);
        EXPECT_EQ(s.pcm[0], 77);
    }
}

}  // namespace vedover::test
