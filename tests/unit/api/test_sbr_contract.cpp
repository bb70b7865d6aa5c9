// SPDX-License-Identifier: BSD-2-Clause
// What a host gets from an HE-AAC stream: the core as before unless it opted in; with the opt-in
// the full rate, told at open by a configuration that says SBR or after the first decode of a
// stream that only carries it; records and buffers sized for the old contract never written
// past; a failed frame leaving the replication as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/bit_writer.h"
#include "support/open_request.h"
#include "unit/bitstream/pce_writer.h"
#include "common/decoder_state.h"
#include "support/vector_files.h"
#include "vedover.h"

namespace vedover::test {
namespace {

constexpr int16_t CANARY = 0x5A5A;

std::vector<uint8_t> he_stream(const char *name) { return read_file(vector_path(std::string("he/") + name)); }

// The raw data blocks of an ADTS stream (headers without CRC).
std::vector<std::vector<uint8_t>> raw_blocks(const std::vector<uint8_t> &s) {
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t at = 0; at + 7 <= s.size();) {
        const size_t size = (size_t{s[at + 3]} & 3) << 11 | size_t{s[at + 4]} << 3 | s[at + 5] >> 5;
        const size_t header = (s[at + 1] & 1) ? 7 : 9;
        if (s[at] != 0xFF || size <= header || at + size > s.size()) break;
        blocks.emplace_back(s.begin() + static_cast<long>(at + header), s.begin() + static_cast<long>(at + size));
        at += size;
    }
    return blocks;
}

// AudioSpecificConfig of a mono 24 kHz LC core: plain, as object type 5 or 29, or with the
// SBR sync extension after it (present or not; present with the PS one, saying PS or not).
enum class Signal { Plain, Aot5, Aot29, SyncPresent, SyncAbsent, SyncPs, SyncNoPs };

std::vector<uint8_t> config(Signal signal) {
    BitWriter w;
    if (signal == Signal::Aot5 || signal == Signal::Aot29) {
        w.put(signal == Signal::Aot5 ? 5 : 29, 5).put(6, 4).put(1, 4).put(3, 4).put(2, 5);
    } else {
        w.put(2, 5).put(6, 4).put(1, 4);
    }
    w.put(0, 3);  // GASpecificConfig
    if (signal == Signal::SyncPresent) w.put(0x2b7, 11).put(5, 5).put(1, 1).put(3, 4);
    if (signal == Signal::SyncAbsent) w.put(0x2b7, 11).put(5, 5).put(0, 1);
    if (signal == Signal::SyncPs || signal == Signal::SyncNoPs)
        w.put(0x2b7, 11).put(5, 5).put(1, 1).put(3, 4).put(0x548, 11).put(signal == Signal::SyncPs ? 1 : 0, 1);
    return w.bytes();
}

struct Opened {
    void *handle = nullptr;
    int32_t status = 1;
    OpenRequest request{};
    char message[VEDOVER_MESSAGE_SIZE] = {};
};

void open_request(Opened &o, int32_t kind, const std::vector<uint8_t> &input, uint32_t accept) {
    o.request = OpenRequest{};
    o.request.record_size = sizeof o.request;
    o.request.input_kind = kind;
    o.request.input = input.data();
    o.request.input_size = static_cast<int32_t>(input.size());
    o.request.accept = accept;
    o.status = DaRozirEvarad(&o.handle, DECODER_OPEN_STREAM, &o.request, o.message);
}

StreamFactsEx facts_of(void **handle) {
    StreamFactsEx facts{};
    facts.record_size = sizeof facts;
    char message[VEDOVER_MESSAGE_SIZE] = {};
    EXPECT_EQ(DaRozirEvarad(handle, DECODER_GET_STREAM_FACTS, &facts, message), 0) << message;
    return facts;
}

// A configuration that says SBR gives the full rate at open, to a host that takes it, and the
// first frame is at that rate; one that does not turns to it at the first frame with SBR data,
// unless it says there is no SBR: then the SBR data is ignored and the core is the output.
TEST(SbrContract, TheConfigurationOrTheFirstFrameTellsTheRate) {
    struct Case {
        Signal signal;
        uint32_t accept;
        int32_t open_rate, open_samples;
        bool full;
    } cases[] = {
        {Signal::Aot5, VEDOVER_ACCEPT_SBR, 48000, 2048, true},
        {Signal::Aot29, VEDOVER_ACCEPT_SBR, 48000, 2048, true},
        {Signal::SyncPresent, VEDOVER_ACCEPT_SBR, 48000, 2048, true},
        {Signal::Plain, VEDOVER_ACCEPT_SBR, 24000, 1024, true},
        {Signal::Aot5, 0, 24000, 1024, false},
        {Signal::SyncAbsent, VEDOVER_ACCEPT_SBR, 24000, 1024, false},
    };
    const auto blocks = raw_blocks(he_stream("sbr_m24_fixfix1.aac"));
    ASSERT_GT(blocks.size(), 3u);
    std::vector<std::vector<int16_t>> outputs;
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.signal));
        const std::vector<uint8_t> asc = config(c.signal);
        Opened o;
        open_request(o, INPUT_AUDIO_SPECIFIC_CONFIG, asc, c.accept);
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.request.info.profile, 1);
        EXPECT_EQ(o.request.info.channels, 1);
        EXPECT_EQ(o.request.info.sample_rate, c.open_rate);
        EXPECT_EQ(o.request.info.samples_per_frame, c.open_samples);
        EXPECT_EQ(facts_of(&o.handle).output_sample_rate, c.open_rate);
        const bool full = c.full;
        std::vector<int16_t> out;
        for (int i = 0; i < 3; ++i) {
            std::vector<int16_t> pcm(2048, 0);
            FrameIo io{blocks[i].data(), static_cast<int32_t>(blocks[i].size()), pcm.data(), 0, 0};
            ASSERT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
            EXPECT_EQ(io.output_bytes, full ? 4096 : 2048);
            out.insert(out.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
        }
        outputs.push_back(out);
        const StreamFactsEx f = facts_of(&o.handle);
        EXPECT_EQ(f.output_sample_rate, full ? 48000 : 24000);
        EXPECT_EQ(f.samples_per_frame, full ? 2048 : 1024);
        EXPECT_EQ(f.tools_active, full ? VEDOVER_TOOL_SBR : 0u);
        EXPECT_EQ(f.facts.sbr_payloads_seen, 3);
        DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
    }
    // however the stream says SBR, the same payloads give the same PCM; the core is the same
    // whether the host did not take SBR or the stream said there was none
    for (size_t k = 1; k < 4; ++k) EXPECT_EQ(outputs[k], outputs[0]) << k;
    EXPECT_EQ(outputs[5], outputs[4]);
}

std::vector<uint8_t> ps_stream(const char *name) { return read_file(vector_path(std::string("ps/") + name)); }

// Parametric stereo that the configuration says (object type 29, or the PS sync extension)
// is stereo from open for a host that takes stereo from a mono core: the open and the facts
// before the first frame say two channels at the full rate, and the PCM is what the same
// frames give when the stream only carries PS (ADTS, or a configuration that says SBR alone).
// A configuration that says there is no PS keeps the output mono whatever the frames carry.
// No buffer is written past what the open said (nor past two channels where PS is implicit).
TEST(SbrContract, TheConfigurationTellsStereoFromAMonoCoreAtOpen) {
    constexpr uint32_t STEREO = VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO;
    struct Case {
        Signal signal;
        uint32_t accept;
        int32_t open_channels;
        uint32_t open_tools;
        int32_t channels;  // after the first frame
    } cases[] = {
        {Signal::Aot29, STEREO, 2, VEDOVER_TOOL_SBR | VEDOVER_TOOL_PS, 2},
        {Signal::SyncPs, STEREO, 2, VEDOVER_TOOL_SBR | VEDOVER_TOOL_PS, 2},
        {Signal::Aot5, STEREO, 1, VEDOVER_TOOL_SBR, 2},
        {Signal::Plain, STEREO, 1, 0, 2},
        {Signal::Aot29, VEDOVER_ACCEPT_SBR, 1, VEDOVER_TOOL_SBR, 1},
        {Signal::SyncNoPs, STEREO, 1, VEDOVER_TOOL_SBR, 1},
    };
    const std::vector<uint8_t> stream = ps_stream("ps_m24_fine_20_multienv.aac");
    const auto blocks = raw_blocks(stream);
    ASSERT_GT(blocks.size(), 10u);
    // the ADTS stream, PS implicit: the first frame turns it stereo
    auto adts_pcm = [&](uint32_t accept) {
        Opened o;
        open_request(o, INPUT_RAW, stream, accept);
        EXPECT_EQ(o.status, 0) << o.message;
        std::vector<int16_t> out, pcm(2 * 2048);
        size_t at = 0;
        for (size_t i = 0; i < 10; ++i) {
            const size_t size = (size_t{stream[at + 3]} & 3) << 11 | size_t{stream[at + 4]} << 3 | stream[at + 5] >> 5;
            FrameIo io{stream.data() + at, static_cast<int32_t>(size), pcm.data(), 0, 0};
            EXPECT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
            out.insert(out.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
            at += size;
        }
        DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
        return out;
    };
    const std::vector<int16_t> stereo = adts_pcm(STEREO), mono = adts_pcm(VEDOVER_ACCEPT_SBR);
    ASSERT_EQ(stereo.size(), 10u * 2 * 2048);
    ASSERT_EQ(mono.size(), 10u * 2048);
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.signal));
        const std::vector<uint8_t> asc = config(c.signal);
        Opened o;
        open_request(o, INPUT_AUDIO_SPECIFIC_CONFIG, asc, c.accept);
        ASSERT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.request.info.channels, c.open_channels);
        EXPECT_EQ(o.request.info.sample_rate, c.open_tools != 0 ? 48000 : 24000);
        StreamFactsEx f = facts_of(&o.handle);
        EXPECT_EQ(f.output_channels, c.open_channels);
        EXPECT_EQ(f.tools_active, c.open_tools);
        const size_t room = 2048 * static_cast<size_t>((c.accept & VEDOVER_ACCEPT_PS_STEREO) != 0 ? 2 : c.open_channels);
        std::vector<int16_t> out, pcm(room + 64, CANARY);
        for (size_t i = 0; i < 10; ++i) {
            FrameIo io{blocks[i].data(), static_cast<int32_t>(blocks[i].size()), pcm.data(), 0, 0};
            ASSERT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
            EXPECT_EQ(io.output_bytes, c.channels * 2 * 2048);
            out.insert(out.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
            for (size_t k = room; k < pcm.size(); ++k) ASSERT_EQ(pcm[k], CANARY) << k;
        }
        f = facts_of(&o.handle);
        EXPECT_EQ(f.output_channels, c.channels);
        EXPECT_EQ(f.tools_active, c.channels == 2 ? VEDOVER_TOOL_SBR | VEDOVER_TOOL_PS : VEDOVER_TOOL_SBR);
        EXPECT_EQ(out, c.channels == 2 ? stereo : mono);
        DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
    }
}

// A host built for 1024 samples per channel (DECODER_OPEN, or the new open without the
// opt-in) gets 1024 and nothing past them; the opted-in one gets 2048 and nothing past them.
// A StreamFacts of today's size is written to its end and no further.
TEST(SbrContract, BuffersAndRecordsOfTheOldSizeAreNeverWrittenPast) {
    const std::vector<uint8_t> stream = he_stream("sbr_s24_coupling_amp0.aac");
    const auto blocks = raw_blocks(stream);
    for (const uint32_t accept : {0xFFFFFFFFu, 0u, VEDOVER_ACCEPT_SBR}) {
        SCOPED_TRACE(accept);
        void *handle = nullptr;
        char message[VEDOVER_MESSAGE_SIZE] = {};
        StreamInfo info{};
        OpenRequest request{};
        if (accept == 0xFFFFFFFFu) {  // DECODER_OPEN
            info.raw_stream = 1, info.input = stream.data(), info.input_size = static_cast<int32_t>(stream.size());
            ASSERT_EQ(DaRozirEvarad(&handle, DECODER_OPEN, &info, message), 0) << message;
        } else {
            request.record_size = sizeof request, request.input_kind = INPUT_RAW, request.accept = accept;
            request.input = stream.data(), request.input_size = static_cast<int32_t>(stream.size());
            ASSERT_EQ(DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &request, message), 0) << message;
            info = request.info;
        }
        EXPECT_EQ(info.sample_rate, 24000);
        EXPECT_EQ(info.samples_per_frame, 1024);
        const size_t samples = 2 * (accept == VEDOVER_ACCEPT_SBR ? 2048 : 1024);
        std::vector<int16_t> pcm(samples + 64, CANARY);
        // the ADTS frames whole, as a host hands them over
        size_t at = 0;
        for (int i = 0; i < 5; ++i) {
            const size_t size = (size_t{stream[at + 3]} & 3) << 11 | size_t{stream[at + 4]} << 3 | stream[at + 5] >> 5;
            FrameIo io{stream.data() + at, static_cast<int32_t>(size), pcm.data(), 0, 0};
            ASSERT_EQ(DaRozirEvarad(&handle, DECODER_DECODE, &io, message), 0) << message;
            EXPECT_EQ(io.output_bytes, static_cast<int32_t>(samples * 2));
            at += size;
        }
        for (size_t k = samples; k < pcm.size(); ++k) ASSERT_EQ(pcm[k], CANARY) << k;
        struct {
            StreamFacts facts;
            int16_t canary[16];
        } old{};
        for (int16_t &v : old.canary) v = CANARY;
        ASSERT_EQ(DaRozirEvarad(&handle, DECODER_GET_FACTS, &old.facts, message), 0);
        EXPECT_EQ(old.facts.sbr_payloads_seen, 5);
        for (int16_t v : old.canary) EXPECT_EQ(v, CANARY);
        DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    }
    (void)blocks;
}

// A frame whose core fails costs only that call: the replication's state is as it was, so
// the frames after it decode to the same bytes as without the failed call.
TEST(SbrContract, AFailedFrameLeavesTheReplicationAsItWas) {
    const std::vector<uint8_t> stream = he_stream("sbr_s22_coupling.aac");
    const auto blocks = raw_blocks(stream);
    ASSERT_GT(blocks.size(), 12u);
    std::vector<uint8_t> asc;
    {
        BitWriter w;
        w.put(2, 5).put(7, 4).put(2, 4).put(0, 3);  // LC, 22050 Hz, stereo
        asc = w.bytes();
    }
    auto decode = [&](bool with_failure) {
        Opened o;
        open_request(o, INPUT_AUDIO_SPECIFIC_CONFIG, asc, VEDOVER_ACCEPT_SBR);
        EXPECT_EQ(o.status, 0) << o.message;
        std::vector<int16_t> out;
        std::vector<int16_t> pcm(2 * 2048);
        for (size_t i = 0; i < 12; ++i) {
            if (with_failure && i == 6) {
                std::vector<uint8_t> broken(blocks[i].begin(), blocks[i].begin() + 12);
                FrameIo io{broken.data(), static_cast<int32_t>(broken.size()), pcm.data(), 0, 0};
                EXPECT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 1);
            }
            FrameIo io{blocks[i].data(), static_cast<int32_t>(blocks[i].size()), pcm.data(), 0, 0};
            EXPECT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
            out.insert(out.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
        }
        DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
        return out;
    };
    const std::vector<int16_t> clean = decode(false);
    EXPECT_EQ(clean.size(), 12u * 2 * 2048);
    EXPECT_EQ(decode(true), clean);
}

}  // namespace
}  // namespace vedover::test

namespace vedover::test {
namespace {

uint32_t bits_at(const std::vector<uint8_t> &b, size_t at, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++at) v = v << 1 | ((b[at >> 3] >> (7 - (at & 7))) & 1u);
    return v;
}

// Where the SBR fill element of a block that ends with it (then ID_END) starts, and where
// ID_END starts; false when the block is not so.
bool find_sbr_fill(const std::vector<uint8_t> &block, size_t &fill, size_t &end) {
    const size_t total = block.size() * 8;
    for (size_t pad = 0; pad < 8; ++pad) {
        if (total < pad + 3) break;
        end = total - pad - 3;
        if (bits_at(block, end, 3) != ID_END) continue;
        for (size_t q = 0; q + 7 < end; ++q) {
            if (bits_at(block, q, 3) != ID_FIL) continue;
            uint32_t count = bits_at(block, q + 3, 4);
            size_t payload = q + 7;
            if (count == 15) count += bits_at(block, q + 7, 8) - 1, payload += 8;
            if (payload + 8 * size_t{count} == end && bits_at(block, payload, 4) >= EXT_SBR_DATA) {
                fill = q;
                return true;
            }
        }
    }
    return false;
}

// The first element after any fill elements the encoder put first.
size_t first_element(const std::vector<uint8_t> &block) {
    size_t at = 0;
    while (bits_at(block, at, 3) == ID_FIL) {
        uint32_t count = bits_at(block, at + 3, 4);
        at += 7;
        if (count == 15) count += bits_at(block, at, 8) - 1, at += 8;
        at += 8 * size_t{count};
    }
    return at;
}

// A mono HE-AAC block's elements (its SCE and SBR fill element) `copies` times, the SCE of
// copy k with tag k, then `tail` (bits written before ID_END).
std::vector<uint8_t> copied_elements(const std::vector<uint8_t> &block, int copies,
                                     void (*tail)(BitWriter &) = nullptr) {
    size_t fill = 0, end = 0;
    EXPECT_TRUE(find_sbr_fill(block, fill, end));
    const size_t sce = first_element(block);
    EXPECT_EQ(bits_at(block, sce, 3), uint32_t{ID_SCE});
    BitWriter w;
    for (int copy = 0; copy < copies; ++copy)
        for (size_t i = 0; i < end; ++i) {
            const bool tag = i >= sce + 3 && i < sce + 7;
            w.put(tag ? (uint32_t(copy) >> (sce + 6 - i)) & 1u : bits_at(block, i, 1), 1);
        }
    if (tail != nullptr) tail(w);
    w.put(ID_END, 3);
    return w.align().bytes();
}

struct Decoded {
    std::vector<int16_t> pcm;
    int concealed = -1;
    int ps_payloads = -1;
    uint32_t channel_mask = 0;
};

Decoded decode_blocks(const std::vector<uint8_t> &asc, const std::vector<std::vector<uint8_t>> &blocks, int channels,
                      uint32_t accept) {
    Decoded d;
    Opened o;
    open_request(o, INPUT_AUDIO_SPECIFIC_CONFIG, asc, accept);
    EXPECT_EQ(o.status, 0) << o.message;
    EXPECT_EQ(o.request.info.channels, channels);
    std::vector<int16_t> pcm(static_cast<size_t>(channels) * 2048);
    for (const auto &block : blocks) {
        FrameIo io{block.data(), static_cast<int32_t>(block.size()), pcm.data(), 0, 0};
        EXPECT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
        EXPECT_EQ(io.output_bytes, channels * 2 * 2048);
        d.pcm.insert(d.pcm.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
    }
    const StreamFactsEx facts = facts_of(&o.handle);
    d.concealed = facts.sbr_frames_concealed;
    d.ps_payloads = facts.ps_payloads_seen;
    d.channel_mask = facts.facts.channel_mask;
    DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
    return d;
}

std::vector<uint8_t> lc_config(int channels, const PceFields *pce = nullptr) {
    BitWriter w;
    w.put(2, 5).put(6, 4).put(pce != nullptr ? 0 : channels, 4).put(0, 3);
    if (pce != nullptr) put_pce(w, *pce);
    return w.bytes();
}

// Two SCEs, each with its own SBR payload after it, make the two channels of a stream: each
// element's payload goes to its own channels, so a stream of two copies of a mono HE-AAC
// stream's elements decodes to two copies of its PCM.
TEST(SbrContract, EachElementReplicatesWithItsOwnPayload) {
    const auto mono_blocks = raw_blocks(he_stream("sbr_m24_var_amp0.aac"));
    ASSERT_GT(mono_blocks.size(), 20u);
    std::vector<std::vector<uint8_t>> pair_blocks;
    for (const auto &block : mono_blocks) pair_blocks.push_back(copied_elements(block, 2));
    const Decoded mono = decode_blocks(lc_config(1), mono_blocks, 1, VEDOVER_ACCEPT_SBR);
    const Decoded pair = decode_blocks(lc_config(2), pair_blocks, 2, VEDOVER_ACCEPT_SBR);
    EXPECT_EQ(mono.concealed, 0);
    EXPECT_EQ(pair.concealed, 0);
    ASSERT_EQ(pair.pcm.size(), 2 * mono.pcm.size());
    for (size_t n = 0; n < mono.pcm.size(); ++n) {
        ASSERT_EQ(pair.pcm[2 * n], mono.pcm[n]) << n;
        ASSERT_EQ(pair.pcm[2 * n + 1], mono.pcm[n]) << n;
    }
}

// A multichannel program (front SCE, back SCE, LFE): each SCE with its own payload at the
// full rate, the LFE (which has no SBR) at the full rate without a high band.
TEST(SbrContract, MultichannelElementsReplicateAndTheLfePassesThrough) {
    if (MAX_CHANNELS < 3) GTEST_SKIP() << "a build of two-channel contexts";
    const auto mono_blocks = raw_blocks(he_stream("sbr_m24_var_amp0.aac"));
    PceFields program;
    program.sample_rate_index = 6;
    program.front = {{0, 0}};
    program.back = {{0, 1}};
    program.lfe = {{0, 0}};
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto &block : mono_blocks)
        blocks.push_back(copied_elements(block, 2, [](BitWriter &w) {
            // a silent LFE: tag 0, global gain 100, a long window, no bands, no tools
            w.put(ID_LFE, 3).put(0, 4).put(100, 8).put(0, 1).put(0, 2).put(0, 1).put(0, 6).put(0, 1);
            w.put(0, 1).put(0, 1).put(0, 1);
        }));
    const Decoded mono = decode_blocks(lc_config(1), mono_blocks, 1, VEDOVER_ACCEPT_SBR);
    const Decoded multi =
        decode_blocks(lc_config(0, &program), blocks, 3, VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_MULTICHANNEL);
    EXPECT_EQ(multi.concealed, 0);
    EXPECT_EQ(multi.channel_mask, 0x10Cu);  // FC LFE BC
    ASSERT_EQ(multi.pcm.size(), 3 * mono.pcm.size());
    for (size_t n = 0; n < mono.pcm.size(); ++n) {
        ASSERT_EQ(multi.pcm[3 * n], mono.pcm[n]) << n;      // FC
        ASSERT_EQ(multi.pcm[3 * n + 1], 0) << n;            // LFE
        ASSERT_EQ(multi.pcm[3 * n + 2], mono.pcm[n]) << n;  // BC
    }
}

// A configuration that says PS over a stream whose frames carry none (SBR alone): stereo from
// the first frame, each channel the mono output, as the float reference writes it.
TEST(SbrContract, SaidStereoWithoutPsDataIsTheMonoOutputInBothChannels) {
    const auto all = raw_blocks(he_stream("sbr_m24_fixfix1.aac"));
    ASSERT_GT(all.size(), 10u);
    const std::vector<std::vector<uint8_t>> blocks(all.begin(), all.begin() + 10);
    const Decoded mono = decode_blocks(config(Signal::Aot5), blocks, 1, VEDOVER_ACCEPT_SBR);
    const Decoded said = decode_blocks(config(Signal::Aot29), blocks, 2, VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO);
    ASSERT_EQ(said.pcm.size(), 2 * mono.pcm.size());
    for (size_t n = 0; n < mono.pcm.size(); ++n) {
        ASSERT_EQ(said.pcm[2 * n], mono.pcm[n]) << n;
        ASSERT_EQ(said.pcm[2 * n + 1], mono.pcm[n]) << n;
    }
}

// SBR over a core above 48 kHz, where no doubled rate exists (the float reference refuses such
// a stream): the host that takes SBR gets the core at its rate, as one that does not.
TEST(SbrContract, ACoreAbove48kHzStaysAtItsRate) {
    const std::vector<uint8_t> stream = he_stream("sbr_m64_core.aac");
    const auto frames = adts_frames(stream);
    ASSERT_GT(frames.size(), 200u);
    auto decode = [&](uint32_t accept) {
        Opened o;
        open_request(o, INPUT_RAW, stream, accept);
        EXPECT_EQ(o.status, 0) << o.message;
        EXPECT_EQ(o.request.info.sample_rate, 64000);
        std::vector<int16_t> out, pcm(2 * 2048);
        for (const auto &[at, size] : frames) {
            FrameIo io{stream.data() + at, static_cast<int32_t>(size), pcm.data(), 0, 0};
            EXPECT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
            EXPECT_EQ(io.output_bytes, 2048);
            out.insert(out.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
        }
        const StreamFactsEx f = facts_of(&o.handle);
        EXPECT_EQ(f.output_sample_rate, 64000);
        EXPECT_EQ(f.tools_active, 0u);
        EXPECT_EQ(f.facts.sbr_payloads_seen, static_cast<int32_t>(frames.size()));
        DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
        return out;
    };
    EXPECT_EQ(decode(VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO), decode(0));
}

// SBR payloads of a mono element whose extended data carries PS are counted from the first,
// whether or not their PS data can be decoded yet (here the first frames of a stream cut
// before a PS header), and whether or not the host takes stereo; a stream without PS counts
// none.
TEST(SbrContract, PsPayloadsAreCountedBeforeTheyCanBeDecoded) {
    const std::vector<uint8_t> whole = ps_stream("ps_m24_hdronly.aac");
    const auto frames = adts_frames(whole);
    ASSERT_GT(frames.size(), 20u);
    const std::vector<uint8_t> cut(whole.begin() + static_cast<long>(frames[16].first), whole.end());
    struct Case {
        const std::vector<uint8_t> *stream;
        uint32_t accept;
        int32_t seen[2];       // ps_payloads_seen after the first and the second frame
        uint32_t tools[2];
    } cases[] = {
        {&cut, VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO, {1, 2}, {VEDOVER_TOOL_SBR, VEDOVER_TOOL_SBR | VEDOVER_TOOL_PS}},
        {&cut, VEDOVER_ACCEPT_SBR, {1, 2}, {VEDOVER_TOOL_SBR, VEDOVER_TOOL_SBR}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.accept);
        Opened o;
        open_request(o, INPUT_RAW, *c.stream, c.accept);
        ASSERT_EQ(o.status, 0) << o.message;
        const auto chunks = adts_frames(*c.stream);
        std::vector<int16_t> pcm(2 * 2048);
        for (int i = 0; i < 2; ++i) {
            FrameIo io{c.stream->data() + chunks[i].first, static_cast<int32_t>(chunks[i].second), pcm.data(), 0, 0};
            ASSERT_EQ(DaRozirEvarad(&o.handle, DECODER_DECODE, &io, o.message), 0) << o.message;
            const StreamFactsEx f = facts_of(&o.handle);
            EXPECT_EQ(f.ps_payloads_seen, c.seen[i]) << i;
            EXPECT_EQ(f.tools_active, c.tools[i]) << i;
        }
        DaRozirEvarad(&o.handle, DECODER_CLOSE, nullptr, nullptr);
    }
    const Decoded mono = decode_blocks(config(Signal::Plain), raw_blocks(he_stream("sbr_m24_fixfix1.aac")), 1,
                                       VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO);
    EXPECT_EQ(mono.ps_payloads, 0);
}

}  // namespace
}  // namespace vedover::test
