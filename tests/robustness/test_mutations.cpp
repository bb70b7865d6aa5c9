// SPDX-License-Identifier: BSD-2-Clause
// No input may crash the decoder: real vectors cut short and with bytes flipped, run through
// the fuzz target (the suite also runs under AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include <random>

#include "support/manifest.h"
#include "support/vector_files.h"

// Feeds damaged copies of the manifest's streams, and purely random bytes, to the fuzz entry
// point. Nothing is asserted about the results: a test passes when the calls return. The
// generators have fixed seeds, so a failing round can be repeated.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace vedover::test {

namespace {

std::vector<uint8_t> fuzz_input(const std::string &file, std::vector<uint8_t> bytes) {
    if (!is_mp4_name(file)) {
        bytes.insert(bytes.begin(), 0);  // even first byte: raw stream
        return bytes;
    }
    std::vector<uint8_t> esds = esds_of(bytes);
    // The length of the esds must fit in one byte, so a longer one is cut to 255. The copy below
    // reads its count back from out[1], which keeps the prefix and the bytes in step.
    std::vector<uint8_t> out = {1, static_cast<uint8_t>(std::min<size_t>(esds.size(), 255))};
    out.insert(out.end(), esds.begin(), esds.begin() + out[1]);
    out.insert(out.end(), bytes.begin(), bytes.end());  // the rest stands in for access units
    return out;
}

class Mutated : public ::testing::TestWithParam<VectorRow> {};

}  // namespace

TEST_P(Mutated, StreamsNeverCrashTheDecoder) {
    const std::vector<uint8_t> original = read_file(vector_path(GetParam().file));
    ASSERT_FALSE(original.empty());
    std::mt19937 rng(12345);
    // Caps the work per round for long files.
    const size_t prefix = std::min<size_t>(original.size(), 24000);
    for (int round = 0; round < 24; ++round) {
        std::vector<uint8_t> bytes(original.begin(), original.begin() + static_cast<long>(prefix));
        // Damage grows from 1 replaced byte in round 0 to 93 in round 23.
        const int flips = 1 + round * 4;
        for (int i = 0; i < flips; ++i) {
            // The first 8 bytes are left alone, and the modulo needs a vector longer than 8 bytes.
            const size_t at = 8 + rng() % (bytes.size() - 8);
            bytes[at] = static_cast<uint8_t>(rng());
        }
        // Every third round also cuts the stream: round 2 keeps a quarter, round 5 a half and
        // round 8 a fifth.
        if (round % 3 == 2) bytes.resize(bytes.size() / (2 + round % 5));
        const std::vector<uint8_t> input = fuzz_input(GetParam().file, bytes);
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
}

TEST(Mutated, RandomBytesNeverCrashTheDecoder) {
    std::mt19937 rng(777);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> bytes(1 + rng() % 3000);
        for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
        // More than 8 bytes leaves room for the selector byte and the 7 header bytes written after
        // it.
        if (round % 2 == 0 && bytes.size() > 8) {  // a plausible ADTS start
            const uint8_t header[] = {0xFF, 0xF1, 0x50, 0x80, 0x2E, 0x7F, 0xFC};
            std::copy(std::begin(header), std::end(header), bytes.begin() + 1);
            // An even first byte selects the raw stream path, the same layout that fuzz_input
            // builds.
            bytes[0] = 0;
        }
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
    }
}

namespace {
const std::vector<VectorRow> &rows() {
    static const std::vector<VectorRow> r = read_manifest(vector_path("manifest.tsv"));
    return r;
}
}  // namespace

INSTANTIATE_TEST_SUITE_P(Manifest, Mutated, ::testing::ValuesIn(rows()),
                         [](const auto &p) { return test_name(p.param.file); });

}  // namespace vedover::test
