// SPDX-License-Identifier: BSD-2-Clause
// Multichannel vectors: each speaker against the reference decoder's, through the host as
// the command-line decoder writes them; hosts sized for stereo stay safe; and the speaker
// check itself, on the references.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <unistd.h>

#include "host/containers/esds.h"
#include "host/containers/mp4/mp4.h"
#include "host/decode/decode_stream.h"
#include "support/manifest.h"
#include "support/multichannel_check.h"
#include "support/vector_files.h"

namespace vedover::test {

namespace {

WavFile reference(const std::string &name) { return parse_wav(read_file(vector_path(name))); }

// Samples are interleaved, so frame i starts at i * channels: in a six-channel file frame 100
// starts at sample 600, and swapping 0 and 1 exchanges samples 600 and 601. Both positions must be
// below the channel count. The speaker mask stays as it was, so the file then names the wrong
// speaker for each of the two.
void swap_channels(WavFile &w, int a, int b) {
    for (size_t i = 0; i < w.frames(); ++i) {
        int16_t *f = &w.samples[i * static_cast<size_t>(w.channels)];
        std::swap(f[a], f[b]);
    }
}

// `change` edits a copy of the reference in place, and `ok` is the verdict check_speakers must
// then give.
struct CheckCase {
    const char *name;
    const char *reference;
    const char *layout;
    std::function<void(WavFile &)> change;
    bool ok;
};

// The file as the command-line decoder writes it: WAV, edit list applied.
WavFile decode_to_wav(const std::string &name, std::string &messages) {
    char path[] = "/tmp/vedover_multichannel_XXXXXX";
    // mkstemp fills in the X's and creates the file, so the path is already taken when the decoder
    // gets it; hence `overwrite` below.
    const int fd = mkstemp(path);
    if (fd < 0) return {};
    close(fd);
    host::DecodeSettings settings;
    settings.output = path;
    settings.overwrite = true;
    host::DecodeEvents events;
    events.message = [&messages](const std::string &line) { messages += line + "\n"; };
    const host::DecodeResult r = host::decode_input(DaRozirEvarad, vector_path(name), settings, events);
    WavFile wav = parse_wav(read_file(path));
    std::remove(path);
    // A failed decode may still leave a file that parses, so the status is put into `error`, where
    // callers look.
    if (r.status != host::STATUS_OK) wav.error = "exit status " + std::to_string(r.status);
    return wav;
}

// An MP4 vector through DECODER_OPEN, its access units into a buffer of `room` samples.
DecodedStream decode_mp4_two_channel_way(const std::string &name, size_t room) {
    DecodedStream out;
    host::InputFile file;
    host::Track track;
    host::EsdsConfig config;
    std::string error;
    // The steps run in order and stop at the first failure, so `error` tells of that one.
    if (!host::open_input(vector_path(name), file, error) || !host::read_mp4_track(file, track, error) ||
        !host::parse_esds(host::ByteView{track.esds_box.data(), track.esds_box.size()}, config, error)) {
        host::close_input(file);
        ADD_FAILURE() << name << ": " << error;
        return out;
    }
    const std::vector<uint8_t> esds = host::canonical_esds(config);
    // The whole file in memory, because each access unit is found by its offset from the start of
    // the file.
    const std::vector<uint8_t> bytes = read_file(vector_path(name));
    void *handle = nullptr;
    char message[128] = {};
    // A refused open decodes nothing: `out` goes back without PCM, and callers tell this from its
    // open_status.
    if (open_with(RawOpen{}, esds.data(), esds.size(), 0, &handle, out, message) == 0) {
        for (const host::Sample &unit : track.samples)
            decode_guarded(&handle, bytes.data() + unit.offset, unit.size, room, static_cast<int32_t>(unit.offset), out);
    }
    DaRozirEvarad(&handle, DECODER_CLOSE, nullptr, nullptr);
    host::close_input(file);
    return out;
}

std::vector<VectorRow> rows_of(const char *manifest) { return read_manifest(vector_path(manifest)); }

// multichannel_manifest.tsv: file, format, rate, channels, layout, reference.
struct MultichannelRow {
    std::string file, layout, reference;
    int channels = 0;
};

std::vector<MultichannelRow> multichannel_rows() {
    std::vector<MultichannelRow> rows;
    // The shared row type has other names for these columns: here `bitrate` holds the layout and
    // `content` the reference's file name.
    for (const VectorRow &r : rows_of("multichannel_manifest.tsv"))  // its fifth and sixth columns
        rows.push_back({r.file, r.bitrate, r.content, r.channels});
    return rows;
}

}  // namespace

TEST(Multichannel, EveryVectorDecodesToItsSpeakersWithinOneLsb) {
    if (VEDOVER_MAX_CHANNELS < 8) GTEST_SKIP() << "a build of " << VEDOVER_MAX_CHANNELS << " channels";
    for (const MultichannelRow &row : multichannel_rows()) {
        std::string messages;
        const WavFile ours = decode_to_wav(row.file, messages);
        // The assertion ends the test at the first vector that fails to decode; the expectations
        // below let the remaining vectors run.
        ASSERT_TRUE(ours.error.empty()) << row.file << ": " << ours.error << "\n" << messages;
        EXPECT_TRUE(ours.extensible) << row.file;
        EXPECT_EQ(ours.channels, row.channels) << row.file;
        const WavFile ref = reference(row.reference);
        const SpeakerCheck r = check_speakers(ours, ref, source_layout(row.layout));
        EXPECT_TRUE(r.ok) << row.file << ": " << r.problems;
        std::printf("%s: max %d rms %.3f\n", row.file.c_str(), r.max_diff, r.rms);
    }
}

TEST(Multichannel, TwoChannelOpenRefusesMoreChannels) {
    const DecodedStream d = decode_raw_stream(read_file(vector_path("mc_5.1_48k.aac")));
    EXPECT_EQ(d.open_status, 1);
    EXPECT_EQ(d.open_message, "Nonsupport Multi-Channel !!");
}

// A host written for DECODER_OPEN gives 2 x 1024 samples: no vector, whole or damaged, makes
// a decode call write past them.
TEST(Multichannel, StereoSizedBufferIsNeverOverrun) {
    const RawOpen stereo_host{DECODER_OPEN, 2048};
    // Refused streams cannot overrun anything, so successful opens are counted: without the count,
    // a decoder refusing everything would pass.
    int opened = 0;
    for (const char *manifest : {"manifest.tsv", "pns_manifest.tsv", "multichannel_manifest.tsv"}) {
        for (const VectorRow &row : rows_of(manifest)) {
            if (is_mp4_name(row.file)) {
                const DecodedStream d = decode_mp4_two_channel_way(row.file, 2048);
                EXPECT_FALSE(d.pcm_overrun) << row.file;
                opened += d.open_status == 0;
                continue;
            }
            std::vector<uint8_t> bytes = read_file(vector_path(row.file));
            // The whole stream goes first, since the second pass damages the same bytes in place.
            for (int damage = 0; damage < 2; ++damage) {
                // Bytes 40, 137, 234 and so on change, the first 40 stay. Each byte touched really
                // differs: b * 7 + 3 equals b modulo 256 only if 6b + 3 is a multiple of 256, and
                // 6b + 3 is odd.
                if (damage == 1)
                    for (size_t i = 40; i < bytes.size(); i += 97) bytes[i] = static_cast<uint8_t>(bytes[i] * 7 + 3);
                const DecodedStream d = decode_raw_stream(bytes, stereo_host);
                EXPECT_FALSE(d.pcm_overrun) << row.file << (damage ? " damaged" : "");
                EXPECT_TRUE(d.open_status != 0 || d.info.channels <= 2) << row.file;
                // Damaged copies are left out of the count, so one stream counts once per manifest
                // row.
                opened += d.open_status == 0 && damage == 0;
            }
        }
    }
    EXPECT_GT(opened, 20);  // the two-channel vectors did decode
}

TEST(SpeakerCheck, PassesTheReferenceAndCatchesEachKindOfFault) {
    // Some numbers: 0x60F has the side pair's bits in place of the back pair's. Sample 600 of six
    // channels is the first channel of frame 100, so a single wrong sample must be caught. One LSB
    // everywhere must fail although no sample is off by more, so the largest difference cannot be
    // the only measure; 32767 is left alone because adding one would wrap it. 4096 samples of four
    // channels are 1024 per channel.
    const CheckCase cases[] = {
        {"the reference itself", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &) {}, true},
        {"7.1 itself", "mc_7.1_48k_ref.wav", "7.1", [](WavFile &) {}, true},
        {"back pair named as side pair in 5.1", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { w.channel_mask = 0x60F; }, true},
        {"front pair swapped", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { swap_channels(w, 0, 1); }, false},
        {"side and back swapped in 7.1", "mc_7.1_48k_ref.wav", "7.1",
         [](WavFile &w) { swap_channels(w, 4, 6), swap_channels(w, 5, 7); }, false},
        {"centre and back centre swapped", "mc_4.0_44k_ref.wav", "4.0", [](WavFile &w) { swap_channels(w, 2, 3); }, false},
        {"no mask", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { w.channel_mask = 0; }, false},
        {"two LSB off", "mc_5.1_48k_ref.wav", "5.1", [](WavFile &w) { w.samples[600] = static_cast<int16_t>(w.samples[600] + 2); }, false},
        {"one LSB off everywhere", "mc_4.0_44k_ref.wav", "4.0",
         [](WavFile &w) { for (int16_t &s : w.samples) s = static_cast<int16_t>(s < 32767 ? s + 1 : s); }, false},
        {"a frame short", "mc_4.0_44k_ref.wav", "4.0", [](WavFile &w) { w.samples.resize(w.samples.size() - 4096); }, false},
    };
    for (const CheckCase &c : cases) {
        const WavFile ref = reference(c.reference);
        ASSERT_TRUE(ref.error.empty()) << c.reference << ": " << ref.error;
        // A copy, so the change leaves `ref` intact to compare against.
        WavFile ours = ref;
        c.change(ours);
        const SpeakerCheck r = check_speakers(ours, ref, source_layout(c.layout));
        // Compared for equality, so a fault let through and a good file rejected both fail.
        EXPECT_EQ(r.ok, c.ok) << c.name << ": " << r.problems;
    }
}

TEST(SpeakerCheck, ReferenceWithoutMaskIsMatchedByTone) {
    const WavFile ref = reference("mc_5.1_pce_48k_ref.wav");
    ASSERT_TRUE(ref.error.empty()) << ref.error;
    // If this reference ever gained a mask, the check below would no longer cover the case without
    // one.
    EXPECT_FALSE(ref.extensible);
    WavFile ours = ref;
    // The six lowest mask bits, one for each channel of 5.1: front pair, centre, LFE, back pair.
    // Only our copy names its speakers.
    ours.channel_mask = 0x3F;
    EXPECT_TRUE(check_speakers(ours, ref, source_layout("5.1")).ok);
}

}  // namespace vedover::test
