// SPDX-License-Identifier: BSD-2-Clause
// HE-AAC streams (SBR in fill elements of an LC core, implicit signalling): every payload
// parses and takes exactly its bits, a host that takes SBR gets the doubled rate and 2048
// samples per channel from the first frame, damaged payloads cost only their frame's high
// band, and DECODER_OPEN still gives the core.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "api/decoder.h"
#include "support/spectral_envelope.h"
#include "support/open_request.h"
#include "support/vector_files.h"
#include "vedover.h"

namespace vedover::test {

namespace {

struct HeRow {
    std::string file;
    int core_rate = 0, output_rate = 0, channels = 0;
    std::string features;
};

void PrintTo(const HeRow &row, std::ostream *os) { *os << row.file; }

const std::vector<HeRow> &he_manifest() {
    static const std::vector<HeRow> rows = [] {
        std::vector<HeRow> out;
        std::ifstream in(vector_path("he/manifest.tsv"));
        std::string line;
        std::getline(in, line);
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            HeRow r;
            std::string core, output, in_channels, out_channels;
            std::getline(fields, r.file, '\t');
            std::getline(fields, core, '\t');
            std::getline(fields, output, '\t');
            std::getline(fields, in_channels, '\t');
            std::getline(fields, out_channels, '\t');
            std::getline(fields, r.features, '\t');
            r.core_rate = std::stoi(core), r.output_rate = std::stoi(output), r.channels = std::stoi(out_channels);
            out.push_back(r);
        }
        return out;
    }();
    return rows;
}

struct HeDecode {
    bool opened = false;
    std::string message;
    int failed = 0, frames = 0;
    int payloads_whole = 0, payloads_exact = 0, payloads_damaged = 0;
    std::vector<int> reset_frames;  // frames whose payload brought new band tables
    std::vector<int16_t> pcm;
    StreamFactsEx facts{};
    std::vector<int> samples_per_call;
    std::vector<uint64_t> core_hashes;  // of each frame's core output, before replication
};

uint64_t hash_core(const DecoderState &state) {
    uint64_t h = 1469598103934665603ull;
    for (int c = 0; c < MAX_CHANNELS; ++c) {
        if (!state.history.channel_map.channels[c].in_use) continue;
        for (int32_t v : state.frame.spectrum[c]) h = (h ^ static_cast<uint32_t>(v)) * 1099511628211ull;
    }
    return h;
}

// Decodes every frame; with `accept` the host takes SBR. `damage` changes bytes of each
// frame before it is decoded (frame index, bytes).
template <typename Damage>
HeDecode decode_he(const std::vector<uint8_t> &stream, uint32_t accept, Damage damage) {
    HeDecode d;
    void *handle = nullptr;
    char message[VEDOVER_MESSAGE_SIZE] = {};
    OpenRequest request = raw_request(stream, accept);
    if (DaRozirEvarad(&handle, DECODER_OPEN_STREAM, &request, message) != 0) {
        d.message = message;
        return d;
    }
    d.opened = true;
    const int channels = request.info.channels;
    std::vector<int16_t> pcm(static_cast<size_t>(channels) * SBR_OUTPUT_LENGTH);
    int index = 0;
    for (const auto &[offset, size] : adts_frames(stream)) {
        std::vector<uint8_t> frame(stream.begin() + static_cast<long>(offset),
                                   stream.begin() + static_cast<long>(offset + size));
        damage(index++, frame);
        FrameIo io{frame.data(), static_cast<int32_t>(frame.size()), pcm.data(), 0, 0};
        d.frames += 1;
        if (DaRozirEvarad(&handle, DECODER_DECODE, &io, message) != 0) {
            d.failed += 1;
            d.message = message;
            continue;
        }
        const DecoderState &state = *stream_from_handle(&handle);
        d.core_hashes.push_back(hash_core(state));
        for (int c = 0; c < MAX_CHANNELS; ++c) {
            if (!state.frame.sbr_read[c]) continue;
            const SbrElementData &data = state.frame.sbr[c].data;
            d.payloads_whole += data.present;
            d.payloads_damaged += data.damaged;
            d.payloads_exact += data.present && data.unread_bits < 8;
            if (data.present && data.channel[0].reset) d.reset_frames.push_back(d.frames - 1);
        }
        d.samples_per_call.push_back(io.output_bytes / 2 / channels);
        d.pcm.insert(d.pcm.end(), pcm.begin(), pcm.begin() + io.output_bytes / 2);
    }
    d.facts.record_size = sizeof d.facts;
    DaRozirEvarad(&handle, DECODER_GET_STREAM_FACTS, &d.facts, message);
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, message);
    return d;
}

HeDecode decode_he(const std::vector<uint8_t> &stream, uint32_t accept) {
    return decode_he(stream, accept, [](int, std::vector<uint8_t> &) {});
}

std::vector<int16_t> reference_pcm(const HeRow &row) {
    const std::vector<uint8_t> bytes = read_file(vector_path("he/" + row.file.substr(0, row.file.size() - 4) + ".s16"));
    std::vector<int16_t> pcm(bytes.size() / 2);
    std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
    return pcm;
}

std::string row_name(const ::testing::TestParamInfo<HeRow> &info) {
    std::string name = info.param.file.substr(0, info.param.file.size() - 4);
    for (char &c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class HeVector : public ::testing::TestWithParam<HeRow> {};

// Sample by sample: the largest difference and the RMS of the differences, in LSB.
struct SampleDifference {
    int max_lsb = 0;
    double rms_lsb = 0;
};

SampleDifference compare_samples(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref) {
    SampleDifference d;
    double sum = 0;
    const size_t n = std::min(ours.size(), ref.size());
    for (size_t i = 0; i < n; ++i) {
        const int e = ours[i] - ref[i];
        d.max_lsb = std::max(d.max_lsb, std::abs(e));
        sum += double(e) * e;
    }
    d.rms_lsb = n == 0 ? 0 : std::sqrt(sum / double(n));
    return d;
}

// The band envelope above the core's bandwidth (third-octave bands from `from_hz` on, cells
// within 50 dB of the reference's loudest of the channel): the mean |ours - ref| in dB.
double high_band_envelope_db(const std::vector<int16_t> &ours, const std::vector<int16_t> &ref, int channels, int rate,
                             double from_hz) {
    using namespace envelope_detail;
    const size_t n = std::min(ours.size(), ref.size()) / static_cast<size_t>(channels);
    const std::vector<size_t> edges = band_edges(rate);
    double sum = 0;
    size_t cells = 0;
    for (int c = 0; c < channels; ++c) {
        const auto a = envelope(ours, channels, c, n, rate), b = envelope(ref, channels, c, n, rate);
        double loudest = -1e9;
        for (const auto &row : b)
            for (double v : row) loudest = std::max(loudest, v);
        for (size_t f = 0; f < b.size(); ++f)
            for (size_t k = 0; k < b[f].size(); ++k) {
                if (double(edges[k]) * rate / double(FRAME) < from_hz || b[f][k] < loudest - 50) continue;
                sum += std::abs(a[f][k] - b[f][k]);
                ++cells;
            }
    }
    return cells == 0 ? 1e9 : sum / double(cells);
}

}  // namespace

// The measures themselves: the reference against itself is exact, against its core alone
// (the high band dropped) the envelope above the core is far off.
TEST(HeMeasures, AnEmptyHighBandShows) {
    const HeRow &row = he_manifest().front();
    const std::vector<int16_t> ref = reference_pcm(row);
    EXPECT_EQ(compare_samples(ref, ref).max_lsb, 0);
    EXPECT_EQ(high_band_envelope_db(ref, ref, row.channels, row.output_rate, 0.42 * row.core_rate), 0.0);
    // the core through DECODER_OPEN, each sample twice: no energy above the core's Nyquist
    const HeDecode core = decode_he(read_file(vector_path("he/" + row.file)), 0);
    std::vector<int16_t> doubled;
    for (int16_t v : core.pcm) doubled.insert(doubled.end(), {v, v});
    EXPECT_GT(high_band_envelope_db(doubled, ref, row.channels, row.output_rate, 0.5 * row.core_rate), 6.0);
}

// Against the float reference, the band envelope above the core's bandwidth: within 0.5 dB
// on average (the sample-by-sample bounds are test_he_accuracy.cpp's; printed here beside it).
TEST_P(HeVector, HighBandEnvelopeMatchesTheFloatReference) {
    const HeRow &row = GetParam();
    const HeDecode d = decode_he(read_file(vector_path("he/" + row.file)), VEDOVER_ACCEPT_SBR);
    ASSERT_TRUE(d.opened) << d.message;
    const std::vector<int16_t> ref = reference_pcm(row);
    ASSERT_EQ(d.pcm.size(), ref.size());
    const SampleDifference s = compare_samples(d.pcm, ref);
    const double envelope_db = high_band_envelope_db(d.pcm, ref, row.channels, row.output_rate, 0.42 * row.core_rate);
    std::printf("%s: max %d LSB, rms %.3f LSB, high band envelope %.3f dB\n", row.file.c_str(), s.max_lsb, s.rms_lsb,
                envelope_db);
    EXPECT_LE(envelope_db, 0.5);
}

// Every payload of the stream decodes whole and ends within its last byte (its fill bits),
// every frame at the full rate: the reference's rate, channels and length.
TEST_P(HeVector, EveryPayloadParsesExactlyAndTheOutputIsAtTheFullRate) {
    const HeRow &row = GetParam();
    const std::vector<uint8_t> stream = read_file(vector_path("he/" + row.file));
    const HeDecode d = decode_he(stream, VEDOVER_ACCEPT_SBR);
    ASSERT_TRUE(d.opened) << d.message;
    EXPECT_EQ(d.failed, 0) << d.message;
    EXPECT_GT(d.payloads_whole, 0);
    EXPECT_EQ(d.payloads_damaged, 0);
    EXPECT_EQ(d.payloads_exact, d.payloads_whole);
    EXPECT_EQ(d.payloads_whole, d.frames);  // one element, one payload a frame
    for (int n : d.samples_per_call) ASSERT_EQ(n, SBR_OUTPUT_LENGTH);
    EXPECT_EQ(d.facts.output_sample_rate, row.output_rate);
    EXPECT_EQ(d.facts.output_channels, row.channels);
    EXPECT_EQ(d.facts.samples_per_frame, SBR_OUTPUT_LENGTH);
    EXPECT_EQ(d.facts.tools_active, VEDOVER_TOOL_SBR);
    EXPECT_EQ(d.facts.sbr_frames_concealed, 0);
    EXPECT_EQ(d.pcm.size(), reference_pcm(row).size());
    // new band tables with the first header, and where the header changes (frame 40)
    const std::vector<int> resets = row.file == "sbr_m24_hdrchange.aac" ? std::vector<int>{0, 40} : std::vector<int>{0};
    EXPECT_EQ(d.reset_frames, resets);
}

// Opened the old way, an HE stream decodes its core as before: 1024 samples at the core
// rate, the payloads only counted.
TEST_P(HeVector, WithoutTheOptInTheCoreDecodesAtTheCoreRate) {
    const HeRow &row = GetParam();
    const HeDecode d = decode_he(read_file(vector_path("he/" + row.file)), 0);
    ASSERT_TRUE(d.opened) << d.message;
    EXPECT_EQ(d.failed, 0);
    EXPECT_EQ(d.payloads_whole + d.payloads_damaged, 0);
    for (int n : d.samples_per_call) ASSERT_EQ(n, FRAME_LENGTH);
    EXPECT_EQ(d.facts.output_sample_rate, row.core_rate);
    EXPECT_EQ(d.facts.tools_active, 0u);
    EXPECT_EQ(d.facts.facts.sbr_payloads_seen, d.frames);
}

// Bytes changed inside the SBR payload of every third frame: each frame still decodes at the
// full rate, each payload found damaged is told (concealed), and the core of every frame is
// the undamaged stream's. With a CRC every damaged payload is found.
TEST_P(HeVector, DamagedPayloadsCostOnlyTheirFramesHighBand) {
    const HeRow &row = GetParam();
    const std::vector<uint8_t> stream = read_file(vector_path("he/" + row.file));
    // the payload sits right before ID_END at the frame's end: flip bits in its last bytes
    int changed = 0;
    auto damage = [&changed](int index, std::vector<uint8_t> &frame) {
        if (index % 3 != 1 || frame.size() < 20) return;
        frame[frame.size() - 3] ^= 0x5A;
        frame[frame.size() - 4] ^= 0xC3;
        ++changed;
    };
    const HeDecode damaged = decode_he(stream, VEDOVER_ACCEPT_SBR, damage);
    const HeDecode whole = decode_he(stream, VEDOVER_ACCEPT_SBR);
    ASSERT_TRUE(damaged.opened);
    EXPECT_EQ(damaged.failed, 0) << damaged.message;
    for (int n : damaged.samples_per_call) ASSERT_EQ(n, SBR_OUTPUT_LENGTH);
    EXPECT_EQ(damaged.facts.sbr_frames_concealed, damaged.payloads_damaged);
    EXPECT_GT(damaged.payloads_damaged, 0);
    if (row.features.find("CRC") != std::string::npos) {
        EXPECT_EQ(damaged.payloads_damaged, changed);
    }
    EXPECT_EQ(damaged.core_hashes, whole.core_hashes);
}

INSTANTIATE_TEST_SUITE_P(He, HeVector, ::testing::ValuesIn(he_manifest()), row_name);

}  // namespace vedover::test
