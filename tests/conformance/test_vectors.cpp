// SPDX-License-Identifier: BSD-2-Clause
// Every real stream of tests/vectors: opens with the right description, every ADTS frame is
// consumed exactly, and the PCM matches the reference decoder within 1 LSB.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "common/arith.h"
#include "conformance/pcm_compare.h"
#include "support/manifest.h"
#include "support/raw_stream_decoder.h"
#include "support/vector_files.h"

namespace vedover::test {

namespace {

// Checks the decoder against recorded streams listed in a manifest, which is read from disk on the
// first call and then shared. The rows feed three parameterised suites: all rows are opened and
// compared with their description, ADTS rows have the bytes consumed per frame compared with the
// length in the frame header, and rows that name a reference file have their PCM compared with it.
// rows_where picks the subset for the last two suites.
const std::vector<VectorRow> &manifest() {
    static const std::vector<VectorRow> rows = read_manifest(vector_path("manifest.tsv"));
    return rows;
}

// A prefix test: rfind with position 0 matches only at the start, so any format that begins with
// adts qualifies.
bool is_adts(const VectorRow &row) { return row.format.rfind("adts", 0) == 0; }
bool has_reference(const VectorRow &row) { return row.reference != "none"; }

std::vector<VectorRow> rows_where(bool (*keep)(const VectorRow &)) {
    std::vector<VectorRow> out;
    for (const VectorRow &row : manifest())
        if (keep(row)) out.push_back(row);
    return out;
}

// GoogleTest wants parameter names that are unique within a suite and free of punctuation, so the
// file name goes through test_name first.
std::string row_name(const ::testing::TestParamInfo<VectorRow> &info) {
    return test_name(info.param.file);
}

// Three empty fixtures rather than one, because a suite is instantiated with its own list of rows.
class Vector : public ::testing::TestWithParam<VectorRow> {};
class AdtsVector : public ::testing::TestWithParam<VectorRow> {};
class ReferenceVector : public ::testing::TestWithParam<VectorRow> {};

}  // namespace

TEST_P(Vector, OpensWithItsDescription) {
    const VectorRow &row = GetParam();
    const OpenedStream s = open_vector(row.file);
    ASSERT_EQ(s.status, 0) << s.message;
    // Any format other than adif and mp4-esds is expected to open as ADTS.
    const int32_t expected_format =
        row.format == "adif" ? STREAM_ADIF : row.format == "mp4-esds" ? STREAM_ESDS : STREAM_ADTS;
    EXPECT_EQ(s.info.format, expected_format);
    EXPECT_EQ(s.info.sample_rate, row.rate);
    EXPECT_EQ(s.info.channels, row.channels);
}

TEST_P(AdtsVector, EveryFrameIsConsumedExactly) {
    const VectorRow &row = GetParam();
    const std::vector<uint8_t> in = read_file(vector_path(row.file));
    const DecodedStream d = decode_raw_stream(in);
    ASSERT_EQ(d.open_status, 0) << d.open_message;
    for (const FrameResult &f : d.frames) {
        // A failed frame is recorded and the loop goes on, so one run reports all the bad frames
        // of a stream.
        if (f.status != 0) {
            ADD_FAILURE() << "frame at " << f.offset << ": " << f.message;
            continue;
        }
        const size_t sync = find_adts_sync(in, static_cast<size_t>(f.offset));
        // Bytes passed over before the syncword count as consumed. With the offset at 100, the
        // sync at 103 and a frame length of 200, consumed must be 203.
        const int32_t skipped = static_cast<int32_t>(sync) - f.offset;
        EXPECT_EQ(f.consumed, skipped + adts_frame_length(&in[sync], in.size() - sync))
            << "frame at " << f.offset;
    }
}

TEST_P(ReferenceVector, MatchesTheReferenceDecoder) {
    const VectorRow &row = GetParam();
    // The counters are global, so they are cleared before the decode to count this stream alone.
    arith_events = ArithEvents{};
    const DecodedPcm d = decode_vector(row.file);
    ASSERT_TRUE(d.ok) << d.message;
    // the checking build counts what the normal build cannot see: no sum may wrap
    if (CHECKED_ARITH) {
        EXPECT_EQ(arith_events.wraps, 0);
        std::printf("arithmetic %s: %lld saturations\n", row.file.c_str(),
                    static_cast<long long>(arith_events.saturations));
    }
    const std::vector<uint8_t> ref_bytes = read_file(vector_path(row.reference));
    // Two bytes make one sample; the copy below takes them in the byte order of the machine
    // running the test.
    std::vector<int16_t> ref(ref_bytes.size() / 2);
    std::memcpy(ref.data(), ref_bytes.data(), ref.size() * 2);
    EXPECT_EQ(d.failed_frames, 0);
    // Stops here on unequal lengths, since the comparison pairs samples by index.
    ASSERT_EQ(d.pcm.size(), ref.size());
    const Fidelity f = compare_pcm(ref, d.pcm);
    std::printf("fidelity %s: max=%d rms=%.4f identical=%.2f%%\n", row.file.c_str(), f.max_diff,
                f.rms, 100.0 * f.identical);
    RecordProperty("max_diff", f.max_diff);
    EXPECT_LE(f.max_diff, 1);
    EXPECT_LE(f.rms, 0.289);
}

INSTANTIATE_TEST_SUITE_P(Manifest, Vector, ::testing::ValuesIn(manifest()), row_name);
INSTANTIATE_TEST_SUITE_P(Manifest, AdtsVector, ::testing::ValuesIn(rows_where(is_adts)), row_name);
INSTANTIATE_TEST_SUITE_P(Manifest, ReferenceVector, ::testing::ValuesIn(rows_where(has_reference)),
                         row_name);

}  // namespace vedover::test
