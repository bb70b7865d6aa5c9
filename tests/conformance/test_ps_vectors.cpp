// SPDX-License-Identifier: BSD-2-Clause
// HE-AAC v2 streams (parametric stereo in the SBR extended data of a mono core): a host that
// takes stereo from a mono core gets two channels at the full rate from the first frame,
// each within the float reference's PCM; one that does not gets mono at the full rate in a
// buffer sized for it; damaged PS data costs only the stereo image.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "api/decoder.h"
#include "conformance/pcm_compare.h"
#include "support/manifest.h"
#include "support/open_request.h"
#include "support/vector_files.h"
#include "vedover.h"

namespace vedover::test {

namespace {

// Bounds against the reference per stream: 2 LSB, RMS 0.35. The tones stream codes no
// correlation between the channels in any band, so its L - R is the decorrelated signal
// alone, at every frequency up to 3 kHz: each of the two (34 and 20 bands) holds the hybrid
// filters of its configuration (their passbands and the overlap of neighbouring bands) and
// the decorrelator's phases in each split band to the reference. The grid stream steps through
// every coherence step with nine intensity steps under mixing procedure B. The phase step
// streams turn both channels by every phase and every step of it in time, in the 10-band
// configuration. The low-phase streams turn the lowest phase bands (QMF band 0 and the
// bands below zero frequency, whose matrices start each envelope conjugated) with steady
// tones there, in both configurations, and the phase bands above them by a steady turn.
struct PsCase {
    const char *file;
    int max_diff;
    double rms;
};
const PsCase CASES[] = {
    {"ps_m24_iid_icc_10.aac", 2, 0.35},  {"ps_m24_fine_20_multienv.aac", 2, 0.35},
    {"ps_m24_ipdopd_10.aac", 2, 0.35},   {"ps_m24_hdronly.aac", 2, 0.35},
    {"ps_m24_34_var.aac", 2, 0.35},      {"ps_m24_34_icc0_tones.aac", 2, 0.35},
    {"ps_m24_20_icc0_tones.aac", 2, 0.35},
    {"ps_m24_mixb_grid.aac", 2, 0.35},   {"ps_m24_fine34_dt.aac", 2, 0.35},
    {"ps_m24_phase_dt_steps.aac", 2, 0.35}, {"ps_m24_phase_df_steps.aac", 2, 0.35},
    {"ps_m24_ipdopd_dt_34.aac", 2, 0.35}, {"ps_m24_ipdopd_dt_steps.aac", 2, 0.35},
    {"ps_m24_lowphase_20.aac", 2, 0.35},  {"ps_m24_lowphase_34.aac", 2, 0.35},
};

void PrintTo(const PsCase &c, std::ostream *os) { *os << c.file; }

constexpr int16_t CANARY = 0x5A5A;
constexpr size_t GUARD = 64;

struct PsDecode {
    int frames = 0, failed = 0;
    bool overrun = false;
    std::vector<int> samples_per_call;   // per channel
    std::vector<int16_t> pcm;
    std::vector<uint64_t> core_hashes;   // each frame's core output
    int sbr_payloads = 0;
    StreamFactsEx facts{};
};

uint64_t hash_core(const DecoderState &state) {
    uint64_t h = 1469598103934665603ull;
    for (int32_t v : state.frame.spectrum[0]) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    return h;
}

// Every frame into a buffer of `channels` x 2048 samples between canaries; `damage` may
// change a frame's bytes after a look at where its extended data lies.
template <typename Damage>
PsDecode decode_ps(const std::vector<uint8_t> &stream, uint32_t accept, int channels, Damage damage) {
    PsDecode d;
    void *handle = nullptr;
    char message[VEDOVER_MESSAGE_SIZE] = {};
    OpenRequest request = raw_request(stream, accept);
    EXPECT_EQ(DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &request, message), 0) << message;
    EXPECT_EQ(request.info.channels, 1);
    const size_t room = static_cast<size_t>(channels) * SBR_OUTPUT_LENGTH;
    int index = 0;
    for (const auto &[offset, size] : adts_frames(stream)) {
        std::vector<uint8_t> frame(stream.begin() + static_cast<long>(offset),
                                   stream.begin() + static_cast<long>(offset + size));
        damage(index++, frame);
        std::vector<int16_t> buffer(room + 2 * GUARD, CANARY);
        FrameIo io{frame.data(), static_cast<int32_t>(frame.size()), buffer.data() + GUARD, 0, 0};
        d.frames += 1;
        if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 0) {
            d.failed += 1;
            continue;
        }
        for (size_t i = 0; i < GUARD; ++i)
            d.overrun = d.overrun || buffer[i] != CANARY || buffer[GUARD + room + i] != CANARY;
        const DecoderState &state = *stream_from_handle(&handle);
        d.core_hashes.push_back(hash_core(state));
        d.sbr_payloads += state.frame.sbr_read[0] && state.frame.sbr[0].data.present;
        const int written = io.output_bytes / 2;
        d.samples_per_call.push_back(written / channels);
        d.pcm.insert(d.pcm.end(), buffer.begin() + GUARD, buffer.begin() + GUARD + std::min<size_t>(static_cast<size_t>(written), room));
    }
    d.facts.record_size = sizeof d.facts;
    DaRozirEvarad(&handle, DECODER_GET_STREAM_FACTS, &d.facts, message);
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, message);
    return d;
}

PsDecode decode_ps(const std::vector<uint8_t> &stream, uint32_t accept, int channels) {
    return decode_ps(stream, accept, channels, [](int, std::vector<uint8_t> &) {});
}

std::vector<int16_t> reference(const std::string &file) {
    const std::vector<uint8_t> bytes = read_file(vector_path("ps/" + file.substr(0, file.size() - 4) + ".s16"));
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

std::vector<int16_t> channel_of(const std::vector<int16_t> &pcm, int c) {
    std::vector<int16_t> out;
    for (size_t i = static_cast<size_t>(c); i < pcm.size(); i += 2) out.push_back(pcm[i]);
    return out;
}

constexpr uint32_t STEREO = VEDOVER_ACCEPT_SBR | VEDOVER_ACCEPT_PS_STEREO;

class PsVector : public ::testing::TestWithParam<PsCase> {};

std::string case_name(const ::testing::TestParamInfo<PsCase> &info) {
    std::string name = info.param.file;
    name = name.substr(0, name.size() - 4);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

}  // namespace

TEST(PsVectors, TheManifestListsTheCases) {
    const std::vector<VectorRow> rows = read_manifest(vector_path("ps/manifest.tsv"));
    ASSERT_EQ(rows.size(), std::size(CASES));
    for (const VectorRow &row : rows) {
        bool found = false;
        for (const PsCase &c : CASES) found = found || row.file == c.file;
        EXPECT_TRUE(found) << row.file;
    }
}

// Two channels at twice the core rate from the first frame, the reference's length, each
// channel within the bounds of the stream.
TEST_P(PsVector, StereoFromTheMonoCoreAgreesWithTheReference) {
    const PsCase &c = GetParam();
    const PsDecode d = decode_ps(read_file(vector_path(std::string("ps/") + c.file)), STEREO, 2);
    EXPECT_EQ(d.failed, 0);
    EXPECT_FALSE(d.overrun);
    for (int n : d.samples_per_call) ASSERT_EQ(n, SBR_OUTPUT_LENGTH);
    EXPECT_EQ(d.facts.output_channels, 2);
    EXPECT_EQ(d.facts.output_sample_rate, 48000);
    EXPECT_EQ(d.facts.tools_active, VEDOVER_TOOL_SBR | VEDOVER_TOOL_PS);
    EXPECT_EQ(d.facts.ps_frames_concealed, 0);
    const std::vector<int16_t> ref = reference(c.file);
    ASSERT_EQ(d.pcm.size(), ref.size());
    for (int ch = 0; ch < 2; ++ch) {
        const Fidelity f = compare_pcm(channel_of(ref, ch), channel_of(d.pcm, ch));
        EXPECT_LE(f.max_diff, c.max_diff) << "channel " << ch;
        EXPECT_LE(f.rms, c.rms) << "channel " << ch;
    }
}

// A host that takes SBR but not stereo from a mono core: one channel at the full rate, in a
// buffer of 2048 samples that is never written past.
TEST_P(PsVector, WithoutStereoFromMonoTheOutputStaysMono) {
    const PsCase &c = GetParam();
    const PsDecode d = decode_ps(read_file(vector_path(std::string("ps/") + c.file)), VEDOVER_ACCEPT_SBR, 1);
    EXPECT_EQ(d.failed, 0);
    EXPECT_FALSE(d.overrun);
    for (int n : d.samples_per_call) ASSERT_EQ(n, SBR_OUTPUT_LENGTH);
    EXPECT_EQ(d.facts.output_channels, 1);
    EXPECT_EQ(d.facts.tools_active, VEDOVER_TOOL_SBR);
    EXPECT_EQ(d.pcm.size(), reference(c.file).size() / 2);
}

// Bits changed inside the PS data of every fourth frame: every frame decodes in stereo, the
// damage found is told, the core and the SBR payloads of every frame are the undamaged
// stream's.
TEST_P(PsVector, DamagedPsDataCostsOnlyTheStereoImage) {
    const PsCase &c = GetParam();
    const std::vector<uint8_t> stream = read_file(vector_path(std::string("ps/") + c.file));
    const PsDecode clean = decode_ps(stream, STEREO, 2);
    // where each frame's extended data lies, from a decode of the frame alone
    std::vector<std::pair<int64_t, int64_t>> extended;
    {
        void *handle = nullptr;
        char message[VEDOVER_MESSAGE_SIZE] = {};
        OpenRequest request = raw_request(stream, STEREO);
        ASSERT_EQ(DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &request, message), 0);
        std::vector<int16_t> pcm(2 * SBR_OUTPUT_LENGTH);
        for (const auto &[offset, size] : adts_frames(stream)) {
            FrameIo io{stream.data() + offset, static_cast<int32_t>(size), pcm.data(), 0, 0};
            ASSERT_EQ(DaRozirEvarad(&handle, DECODER_DECODE, &io, message), 0);
            const SbrElementData &data = stream_from_handle(&handle)->frame.sbr[0].data;
            extended.emplace_back(data.extended_begin, data.extended_end);
        }
        DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, message);
    }
    int changed = 0;
    auto damage = [&](int index, std::vector<uint8_t> &frame) {
        const auto [begin, end] = extended[static_cast<size_t>(index)];
        if (index % 4 != 1 || end - begin < 24) return;
        // past the extension id and the header: into the parameters
        for (int64_t bit = begin + 12; bit < end && bit < begin + 20; ++bit)
            frame[static_cast<size_t>(bit >> 3)] ^= static_cast<uint8_t>(0x80u >> (bit & 7));
        changed += 1;
    };
    const PsDecode d = decode_ps(stream, STEREO, 2, damage);
    ASSERT_GT(changed, 0);
    EXPECT_EQ(d.failed, 0);
    EXPECT_FALSE(d.overrun);
    EXPECT_EQ(d.facts.output_channels, 2);
    for (int n : d.samples_per_call) ASSERT_EQ(n, SBR_OUTPUT_LENGTH);
    EXPECT_EQ(d.core_hashes, clean.core_hashes);
    EXPECT_EQ(d.sbr_payloads, clean.sbr_payloads);
    EXPECT_EQ(d.facts.sbr_frames_concealed, 0);
    // damage that still parses changes what later frames code in time against, so a frame
    // after it may be found damaged too
    EXPECT_GT(d.facts.ps_frames_concealed, 0);
    EXPECT_LT(d.facts.ps_frames_concealed, d.frames / 2);
}

INSTANTIATE_TEST_SUITE_P(Ps, PsVector, ::testing::ValuesIn(CASES), case_name);

}  // namespace vedover::test
