// SPDX-License-Identifier: BSD-2-Clause
// Bit reader: fetch counts, wide reads, byte alignment and reading past the chunk.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"

namespace vedover {
namespace {

// Checks how the reader turns bytes into bits and keeps its books: byte_position counts the bytes
// fetched so far, bits_left the unread bits of the last one. The fixture owns the byte vector
// because the reader is set up on a pointer into it, so start() has to come before the reads. A
// fetch past the end yields zero bits and marks the reader's error, and reading can go on. A
// separate randomised test compares the buffered path with get_bits, which serves as the
// reference.
class BitReaderTest : public ::testing::Test {
protected:
    void start(std::vector<uint8_t> bytes) {
        bytes_ = std::move(bytes);
        init_bit_reader(reader, bytes_.data(), static_cast<int32_t>(bytes_.size()));
    }
    BitReader reader{};

private:
    std::vector<uint8_t> bytes_;
};

TEST_F(BitReaderTest, ReadsFetchOnlyTheBytesTheyNeed) {
    start({0xFF, 0xF1});
    EXPECT_EQ(get_bits(reader, 12), 0xFFFu);
    // Twelve bits take two fetches, 16 - 12 = 4 bits stay behind, and the next read uses them up
    // without moving byte_position.
    EXPECT_EQ(reader.bits_left, 4);
    EXPECT_EQ(reader.byte_position, 2);
    EXPECT_EQ(get_bits(reader, 4), 0x1u);
    EXPECT_EQ(reader.byte_position, 2);
    EXPECT_EQ(reader.error.abort, 0);
}

TEST_F(BitReaderTest, ThirtyTwoBitReadFromByteBoundary) {
    start({0x00, 0x01, 0x77, 0x00, 0xDE, 0xAD, 0xBE, 0xEF});
    // The first byte is the most significant: 0x00017700 is 96000.
    EXPECT_EQ(get_bits(reader, 32), 96000u);
    EXPECT_EQ(reader.bits_left, 0);
    EXPECT_EQ(reader.byte_position, 4);
    EXPECT_EQ(get_bits(reader, 32), 0xDEADBEEFu);
}

TEST_F(BitReaderTest, SingleBitPathMatchesOneBitReads) {
    start({0xA5, 0x3C});
    for (int i = 0; i < 16; ++i) {
        // Bits come out from the top of a byte down: i = 10 looks at 0x3C >> 5, whose lowest bit
        // is 1.
        const uint32_t expected = ((i < 8 ? 0xA5u : 0x3Cu) >> (7 - i % 8)) & 1u;
        EXPECT_EQ(i % 2 ? get_bit(reader) : get_bits(reader, 1), expected) << "bit " << i;
    }
    EXPECT_EQ(reader.byte_position, 2);
}

TEST_F(BitReaderTest, ByteAlignDiscardsUpToTheNextBoundary) {
    start({0xE5, 0xAB, 0xCD});
    EXPECT_EQ(get_bits(reader, 13), 0x1CB5u);  // 1110 0101 1010 1: leaves 3 bits
    EXPECT_EQ(reader.bits_left, 3);
    byte_align(reader);
    // Aligning drops the 3 leftover bits and already fetches the next byte, hence 8 bits left and
    // position 3 before 0xCD is read.
    EXPECT_EQ(reader.bits_left, 8);
    EXPECT_EQ(reader.byte_position, 3);
    EXPECT_EQ(get_bits(reader, 8), 0xCDu);
}

TEST_F(BitReaderTest, ByteAlignOnFreshReaderKeepsTheFetchedByte) {
    start({0x5A, 0x77});
    byte_align(reader);
    EXPECT_EQ(reader.bits_left, 8);
    EXPECT_EQ(reader.byte_position, 1);
    EXPECT_EQ(get_bits(reader, 8), 0x5Au);
    EXPECT_EQ(reader.byte_position, 1);
}

TEST_F(BitReaderTest, OverrunReadsZerosAndReportsEachFetch) {
    start({0xFF, 0xFF});
    EXPECT_EQ(get_bits(reader, 16), 0xFFFFu);
    EXPECT_EQ(reader.error.abort, 0);
    EXPECT_STREQ(reader.error.text, "");
    EXPECT_EQ(get_bits(reader, 1), 0u);
    EXPECT_EQ(reader.error.abort, 1);
    // The first number is the position after the failed fetch, the second the chunk size. The
    // 16-bit read below needs two more bytes, so the message for fetch 5 replaces the one for
    // fetch 4.
    EXPECT_STREQ(reader.error.text, "Failed to GetByte 3 > 2");
    EXPECT_EQ(get_bits(reader, 16), 0u);
    EXPECT_STREQ(reader.error.text, "Failed to GetByte 5 > 2");
}

TEST_F(BitReaderTest, EmptyChunkReportsTheFirstFetch) {
    init_bit_reader(reader, nullptr, 0);
    EXPECT_EQ(fetch_checked_byte(reader), 0u);
    EXPECT_EQ(reader.error.abort, 1);
    EXPECT_STREQ(reader.error.text, "Failed to GetByte 1 > 0");
}

TEST_F(BitReaderTest, SkippedBytesCountAndAreNotRead) {
    start({0x01, 0x02, 0x03, 0x04});
    skip_bytes(reader, 3);
    EXPECT_EQ(get_bits(reader, 8), 0x04u);
    skip_bytes(reader, 2);
    EXPECT_EQ(reader.byte_position, 6);
    // Skipping past the end moves the position (3, 4 after the read, then 6) but reports nothing;
    // the error comes with the next fetch, number 7.
    EXPECT_EQ(reader.error.abort, 0);
    EXPECT_EQ(get_bits(reader, 8), 0u);
    EXPECT_STREQ(reader.error.text, "Failed to GetByte 7 > 4");
}

TEST_F(BitReaderTest, ReportErrorIsNotFatal) {
    report_error(reader.error, "Unanticipated back channel");
    EXPECT_STREQ(reader.error.text, "Unanticipated back channel");
    EXPECT_EQ(reader.error.abort, 0);
    report_fatal(reader.error, "bad window code");
    EXPECT_STREQ(reader.error.text, "bad window code");
    EXPECT_EQ(reader.error.abort, 1);
}


// Fields of 1 to 20 bits read through the bit buffer, up to 56 bits between refills (as the
// codeword readers take them), from every bit offset: the same values as get_bits, and the
// reader left as get_bits leaves it once the buffer and the run are closed.
TEST(BitBufferTest, ReadsWhatGetBitsReads) {
    std::mt19937 rng(11);
    std::vector<uint8_t> bytes(300);
    for (uint8_t &b : bytes) b = static_cast<uint8_t>(rng());
    const auto size = static_cast<int32_t>(bytes.size());
    for (int offset = 0; offset < 8; ++offset) {
        for (const bool full : {false, true}) {
            BitReader plain{}, buffered{};
            init_bit_reader(plain, bytes.data(), size);
            init_bit_reader(buffered, bytes.data(), size);
            if (offset > 0) {
                get_bits(plain, offset);
                get_bits(buffered, offset);
            }
            BitRun run = open_bit_run(buffered);
            BitBuffer buffer = full ? open_full_bit_buffer(run) : open_bit_buffer(run);
            const int32_t room = full ? 56 : 49;  // bits held before the first refill
            int64_t read = offset;
            // Stops while a full step of 56 bits and 16 spare bytes still fit in the 300 bytes, so
            // neither reader runs over the end.
            for (int step = 0; (read + 56) / 8 + 16 <= size; ++step) {
                // Loaded before the step's fields are consumed and handed to refill_buffer after
                // them; both calls belong to the same step.
                const uint64_t ahead = load_ahead(run, buffer);
                for (int32_t used = 0;;) {
                    const int32_t n = 1 + static_cast<int32_t>(rng() % 20);
                    if (used + n > (step == 0 ? room : 56)) break;
                    // The next bits sit at the top of the 64-bit word. n is at least 1, which
                    // keeps the shift below 64.
                    const auto value = static_cast<uint32_t>(buffer.bits >> (64 - n));
                    ASSERT_EQ(value, get_bits(plain, n)) << "offset " << offset << " bit " << read;
                    consume_buffered(buffer, n);
                    used += n;
                    read += n;
                }
                refill_buffer(buffer, ahead);
                ASSERT_GE(buffer.count, 56);
            }
            // Closing goes inside out, the buffer into the run and then the run into the reader;
            // only then can get_bits carry on from it.
            close_bit_buffer(buffer, run);
            close_bit_run(run, buffered);
            EXPECT_EQ(buffered.byte_position, plain.byte_position);
            EXPECT_EQ(buffered.bits_left, plain.bits_left);
            EXPECT_EQ(get_bits(buffered, 16), get_bits(plain, 16));
        }
    }
}

}  // namespace
}  // namespace vedover
