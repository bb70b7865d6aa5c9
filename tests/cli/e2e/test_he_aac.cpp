// SPDX-License-Identifier: BSD-2-Clause
// HE-AAC through the command line: the full rate by default, the core with --core-only, and
// info telling which.
#include <gtest/gtest.h>

#include "e2e/cli_runner.h"

using namespace e2e;

namespace {

// The sample rate in a WAV's fmt chunk.
uint32_t wav_rate(const Bytes &wav) {
    const std::string text(wav.begin(), wav.end());
    const size_t fmt = text.find("fmt ");
    return fmt == std::string::npos || fmt + 16 > wav.size() ? 0 : le32(wav, fmt + 12);
}

// The channel count in a WAV's fmt chunk.
uint32_t wav_channels(const Bytes &wav) {
    const std::string text(wav.begin(), wav.end());
    const size_t fmt = text.find("fmt ");
    return fmt == std::string::npos || fmt + 12 > wav.size() ? 0 : le32(wav, fmt + 8) >> 16;
}

}  // namespace

TEST(HeAac, DecodesAtTheFullRateUnlessTheCoreIsAskedFor) {
    struct Case {
        const char *stream;
        uint32_t core_rate;
        size_t channels;
    } cases[] = {{"he/sbr_s24_coupling_amp0.aac", 24000, 2}, {"he/sbr_m22_default.aac", 22050, 1},
                 {"he/sbr_m48_96k.aac", 48000, 1}};
    testfiles::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stream);
        const std::string reference = std::string(c.stream).substr(0, std::string(c.stream).size() - 4) + ".s16";
        const size_t reference_samples = testmp4::read_file(vec(reference)).size() / 2;
        const auto full = vedover({"decode", "-f", vec(c.stream), "-o", dir.file("full.wav")});
        EXPECT_EQ(full.status, 0) << full.err;
        EXPECT_EQ(lines_with(full.err, "warning"), 0u) << full.err;
        const Bytes wav = testmp4::read_file(dir.file("full.wav"));
        EXPECT_EQ(wav_rate(wav), 2 * c.core_rate);
        EXPECT_EQ(samples_of(wav).size(), reference_samples);
        const auto core = vedover({"decode", "-f", "--core-only", vec(c.stream), "-o", dir.file("core.wav")});
        EXPECT_EQ(core.status, 0) << core.err;
        EXPECT_EQ(lines_with(core.err, "HE-AAC stream: decoding its AAC-LC core only"), 1u) << core.err;
        const Bytes core_wav = testmp4::read_file(dir.file("core.wav"));
        EXPECT_EQ(wav_rate(core_wav), c.core_rate);
        EXPECT_EQ(samples_of(core_wav).size(), reference_samples / 2);
        const auto info = vedover({"info", vec(c.stream)});
        EXPECT_NE(info.out.find("codec: HE-AAC (SBR)\n"), std::string::npos) << info.out;
        EXPECT_NE(info.out.find("sample rate: " + std::to_string(2 * c.core_rate) + " Hz\n"), std::string::npos)
            << info.out;
        EXPECT_EQ(lines_with(info.out, "warning"), 0u) << info.out;
    }
}

// HE-AAC v2: stereo at the full rate from the mono core, as long as the reference (which is
// stereo); --core-only the mono core; info names it.
TEST(HeAac, ParametricStereoDecodesToTwoChannels) {
    testfiles::TempDir dir;
    const char *stream = "ps/ps_m24_ipdopd_10.aac";
    const size_t reference_samples = testmp4::read_file(vec("ps/ps_m24_ipdopd_10.s16")).size() / 2;
    const auto full = vedover({"decode", "-f", vec(stream), "-o", dir.file("v2.wav")});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(lines_with(full.err, "warning"), 0u) << full.err;
    const Bytes wav = testmp4::read_file(dir.file("v2.wav"));
    EXPECT_EQ(wav_rate(wav), 48000u);
    EXPECT_EQ(wav_channels(wav), 2u);
    EXPECT_EQ(samples_of(wav).size(), reference_samples);
    const auto core = vedover({"decode", "-f", "--core-only", vec(stream), "-o", dir.file("core.wav")});
    EXPECT_EQ(core.status, 0) << core.err;
    const Bytes core_wav = testmp4::read_file(dir.file("core.wav"));
    EXPECT_EQ(wav_rate(core_wav), 24000u);
    EXPECT_EQ(samples_of(core_wav).size(), reference_samples / 4);
    const auto info = vedover({"info", vec(stream)});
    EXPECT_NE(info.out.find("codec: HE-AAC v2 (SBR+PS)\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("channels: 2 (stereo)\n"), std::string::npos) << info.out;
}

// Implicit signalling in ADIF: the raw data blocks of an HE-AAC ADTS stream behind an ADIF
// header decode at the full rate to the ADTS stream's bytes.
TEST(HeAac, AdifCarriesSbrAsAdtsDoes) {
    const Bytes adts = testmp4::read_file(vec("he/sbr_m24_fixfix1.aac"));
    // "ADIF", no copyright id, variable rate 64000, one program: LC, 24 kHz, one SCE
    Bytes adif = pack_bits({{'A', 8}, {'D', 8}, {'I', 8}, {'F', 8}, {0, 3}, {1, 1}, {64000, 23}, {0, 4},
                            {0, 4}, {1, 2}, {6, 4}, {1, 4}, {0, 4}, {0, 4}, {0, 2}, {0, 3}, {0, 4},
                            {0, 3}, {0, 1}, {0, 4}});
    adif.push_back(0);  // comment_field_bytes, after the byte alignment
    for (size_t at = 0; at + 7 <= adts.size();) {
        const size_t size = (size_t{adts[at + 3]} & 3) << 11 | size_t{adts[at + 4]} << 3 | adts[at + 5] >> 5;
        const size_t header = (adts[at + 1] & 1) ? 7 : 9;
        adif.insert(adif.end(), adts.begin() + static_cast<long>(at + header), adts.begin() + static_cast<long>(at + size));
        at += size;
    }
    testfiles::TempDir dir;
    testmp4::write_file(dir.file("he.adif"), adif);
    const auto a = vedover({"decode", "-q", "-f", "--format", "raw", vec("he/sbr_m24_fixfix1.aac"), "-o", dir.file("adts.raw")});
    const auto b = vedover({"decode", "-q", "-f", "--format", "raw", dir.file("he.adif"), "-o", dir.file("adif.raw")});
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(b.status, 0) << b.err;
    const Bytes from_adts = testmp4::read_file(dir.file("adts.raw"));
    EXPECT_EQ(from_adts.size(), 95u * 2048 * 2);
    EXPECT_EQ(testmp4::read_file(dir.file("adif.raw")), from_adts);
    const auto info = vedover({"info", dir.file("he.adif")});
    EXPECT_NE(info.out.find("codec: HE-AAC (SBR)\nsample rate: 48000 Hz\n"), std::string::npos) << info.out;
}

// The same HE-AAC frames in MP4, Matroska, LOAS/LATM and MPEG-TS (implicit signalling in each):
// every container decodes at the full rate to the ADTS stream's bytes.
TEST(HeAac, ContainersCarrySbrAsAdtsDoes) {
    testfiles::TempDir dir;
    const auto adts = vedover({"decode", "-q", "-f", "--all-frames", "--format", "raw", vec("he/sbr_s24_coupling_amp0.aac"),
                               "-o", dir.file("adts.raw")});
    ASSERT_EQ(adts.status, 0) << adts.err;
    const Bytes want = testmp4::read_file(dir.file("adts.raw"));
    EXPECT_EQ(want.size(), 95u * 2048 * 2 * 2);
    for (const char *ext : {"m4a", "mka", "latm", "ts"}) {
        SCOPED_TRACE(ext);
        const std::string input = vec(std::string("he/containers/sbr_s24_coupling_amp0.") + ext);
        const auto r = vedover({"decode", "-q", "-f", "--all-frames", "--format", "raw", input, "-o", dir.file("c.raw")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(testmp4::read_file(dir.file("c.raw")), want);
        const auto info = vedover({"info", input});
        EXPECT_NE(info.out.find("codec: HE-AAC (SBR)\nsample rate: 48000 Hz\n"), std::string::npos) << info.out;
    }
}

// What an MP4's configuration says of SBR and PS holds over what the frames carry, as the
// float reference has it: object type 29 is stereo from the first frame (the frames' PS, or
// without PS data the mono output in both channels); a PS sync extension that says there is
// no PS keeps the output mono at the full rate; an SBR sync extension that says there is no
// SBR gives the core at its rate. Each matches the reference or the same frames' ADTS decode.
TEST(HeAac, WhatTheConfigurationSaysHolds) {
    struct Case {
        const char *input;
        const char *adts;       // the same frames' ADTS stream
        const char *adts_args;  // how the ADTS decode gives the same output
        uint32_t rate, channels;
        const char *reference;  // the float reference's output of the MP4 file, or null
        const char *codec;
        bool duplicated;        // each channel is the ADTS stream's mono output
    } cases[] = {
        {"he/containers/ps_m24_fine_20_multienv_aot29.m4a", "ps/ps_m24_fine_20_multienv.aac", "", 48000, 2, nullptr,
         "HE-AAC v2 (SBR+PS)", false},
        {"he/containers/sbr_m24_fixfix1_aot29.m4a", "he/sbr_m24_fixfix1.aac", "", 48000, 2, nullptr,
         "HE-AAC v2 (SBR+PS)", true},
        {"he/containers/ps_m24_fine_20_multienv_no_ps.m4a", nullptr, "", 48000, 1,
         "he/containers/ps_m24_fine_20_multienv_no_ps.s16", "HE-AAC (SBR)", false},
        {"he/containers/sbr_m24_fixfix1_no_sbr.m4a", "he/sbr_m24_fixfix1.aac", "--core-only", 24000, 1,
         "he/containers/sbr_m24_fixfix1_no_sbr.s16", "HE-AAC (core decoded)", false},
    };
    testfiles::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.input);
        const auto r = vedover({"decode", "-f", "--all-frames", vec(c.input), "-o", dir.file("c.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        // the stream's frames carry SBR data that its configuration denies: its core alone, told
        EXPECT_EQ(lines_with(r.err, "warning"), c.rate == 24000 ? 1u : 0u) << r.err;
        if (c.rate == 24000) {
            EXPECT_EQ(lines_with(r.err, "warning: HE-AAC stream: decoding its AAC-LC core only, 24000 Hz (its "
                                        "configuration says it has no SBR)"),
                      1u)
                << r.err;
        }
        const Bytes wav = testmp4::read_file(dir.file("c.wav"));
        EXPECT_EQ(wav_rate(wav), c.rate);
        EXPECT_EQ(wav_channels(wav), c.channels);
        const std::vector<int16_t> got = samples_of(wav);
        EXPECT_EQ(got.size(), size_t{95} * 1024 * c.channels * c.rate / 24000);
        if (c.adts != nullptr) {
            std::vector<std::string> args = {"decode", "-q", "-f", "--format", "raw", vec(c.adts), "-o", dir.file("a.raw")};
            if (*c.adts_args != '\0') args.insert(args.begin() + 1, c.adts_args);
            ASSERT_EQ(vedover(args).status, 0);
            const std::vector<int16_t> adts = samples_of(testmp4::read_file(dir.file("a.raw")), 0);
            if (!c.duplicated) {
                EXPECT_EQ(got, adts);
            } else {
                ASSERT_EQ(got.size(), 2 * adts.size());
                for (size_t n = 0; n < adts.size(); ++n)
                    ASSERT_TRUE(got[2 * n] == adts[n] && got[2 * n + 1] == adts[n]) << n;
            }
        }
        if (c.reference != nullptr) {
            const std::vector<int16_t> want = samples_of(testmp4::read_file(vec(c.reference)), 0);
            EXPECT_EQ(got.size(), want.size());
            EXPECT_LE(max_difference(got, want), 2);
        }
        const auto info = vedover({"info", vec(c.input)});
        EXPECT_NE(info.out.find(std::string("codec: ") + c.codec + "\n"), std::string::npos) << info.out;
    }
}

// A v2 stream cut out of the middle. Where its first frame carries PS data that cannot be read
// until the next PS header, the output is stereo throughout: the frames before PS begins are
// the mono output in both channels. Where its first frames carry no PS data at all, the
// output is mono, and PS that begins later does not change it (the float reference keeps
// both mono). Either way every frame decodes, and info says what decode writes.
TEST(HeAac, ParametricStereoThatBeginsAfterTheFirstFrame) {
    const Bytes whole = testmp4::read_file(vec("ps/ps_m24_hdronly.aac"));
    struct Case {
        size_t cut;  // frames left out at the start
        uint32_t channels;
        size_t stereo_from;  // the first frame whose channels differ
    } cases[] = {
        {16, 2, 2},  // PS begins in the second frame, and shows in the frame after (as in the whole stream)
        {1, 1, 0},
    };
    testfiles::TempDir dir;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cut);
        size_t at = 0;
        for (size_t k = 0; k < c.cut; ++k) at += (size_t{whole[at + 3]} & 3) << 11 | size_t{whole[at + 4]} << 3 | whole[at + 5] >> 5;
        testmp4::write_file(dir.file("cut.aac"), Bytes(whole.begin() + static_cast<long>(at), whole.end()));
        const auto r = vedover({"decode", "-f", dir.file("cut.aac"), "-o", dir.file("cut.wav")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_with(r.err, "warning"), 0u) << r.err;
        const Bytes wav = testmp4::read_file(dir.file("cut.wav"));
        EXPECT_EQ(wav_rate(wav), 48000u);
        EXPECT_EQ(wav_channels(wav), c.channels);
        const std::vector<int16_t> pcm = samples_of(wav);
        const size_t frames = 95 - c.cut;
        ASSERT_EQ(pcm.size(), frames * 2048 * c.channels);
        if (c.channels == 2) {
            size_t first_differing = 0;
            while (first_differing < frames * 2048 && pcm[2 * first_differing] == pcm[2 * first_differing + 1])
                ++first_differing;
            EXPECT_EQ(first_differing / 2048, c.stereo_from);
        }
        const auto info = vedover({"info", dir.file("cut.aac")});
        EXPECT_NE(info.out.find(c.channels == 2 ? "codec: HE-AAC v2 (SBR+PS)\n" : "codec: HE-AAC (SBR)\n"), std::string::npos)
            << info.out;
    }
}

// SBR data over a core above 48 kHz, which has no doubled rate (the float reference refuses the
// stream): the core at its rate, every frame, and the warning says why.
TEST(HeAac, ACoreAbove48kHzIsDecodedAtItsRate) {
    testfiles::TempDir dir;
    const auto r = vedover({"decode", "-f", vec("he/sbr_m64_core.aac"), "-o", dir.file("c.wav")});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(lines_with(r.err, "warning: HE-AAC stream: decoding its AAC-LC core only, 64000 Hz (SBR doubles no core "
                                "rate above 48000 Hz)"),
              1u)
        << r.err;
    const Bytes wav = testmp4::read_file(dir.file("c.wav"));
    EXPECT_EQ(wav_rate(wav), 64000u);
    EXPECT_EQ(wav_channels(wav), 1u);
    EXPECT_EQ(samples_of(wav).size(), size_t{251} * 1024);
}
