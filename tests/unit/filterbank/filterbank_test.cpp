// SPDX-License-Identifier: BSD-2-Clause
#include <algorithm>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "common/arith.h"
#include "common/decoder_state.h"
#include "filterbank/filterbank.h"
#include "filterbank/imdct.h"
#include "tables/window_tables.h"

namespace vedover {
namespace {

using Row = std::vector<int32_t>;
constexpr int32_t ONE = Q28_ONE;

Row random_row(uint32_t seed, int32_t limit) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> dist(-limit, limit);
    Row v(1024);
    for (auto &x : v) x = dist(rng);
    return v;
}

Row imdct_of(const int32_t *coefficients, int n) {
    Row t(static_cast<size_t>(n), 0);
    std::memcpy(t.data(), coefficients, sizeof(int32_t) * static_cast<size_t>(n / 2));
    imdct(t.data(), n);
    return t;
}

// The whole window of a long-block sequence as 2048 Q28 values (0 and 1 as 0 and 2^28).
std::vector<int32_t> long_window(int seq, int prev, int cur) {
    const int32_t *lp = WINDOW_TABLES[prev], *lc = WINDOW_TABLES[cur];
    const int32_t *sp = WINDOW_TABLES[2 + prev], *sc = WINDOW_TABLES[2 + cur];
    std::vector<int32_t> w(2048);
    for (int i = 0; i < 1024; ++i) {
        w[i] = seq == LONG_STOP_SEQUENCE ? (i < 448 ? 0 : i < 576 ? sp[i - 448] : ONE) : lp[i];
        w[1024 + i] = seq == LONG_START_SEQUENCE ? (i < 448 ? ONE : i < 576 ? sc[575 - i] : 0)
                                                 : lc[1023 - i];
    }
    return w;
}

struct Frame {
    Row samples, overlap;
};

// Long sequences as multiply-everything-then-add; only the stop window's flat top keeps
// the IMDCT output without the overlap.
Frame expect_long(int seq, int prev, int cur, const Row &c, const Row &ov) {
    const Row t = imdct_of(c.data(), 2048);
    const auto w = long_window(seq, prev, cur);
    Frame f{Row(1024), Row(1024)};
    for (int i = 0; i < 1024; ++i) {
        const bool flat_top = seq == LONG_STOP_SEQUENCE && i >= 576;
        f.samples[i] = flat_top ? t[i] : wrap_add(ov[i], mul_q28(t[i], w[i]));
        f.overlap[i] = mul_q28(t[1024 + i], w[1024 + i]);
    }
    return f;
}

// Eight short windows added into one buffer from 448 on; the overlap counts up to 575 only.
Frame expect_short(int prev, int cur, const Row &c, const Row &ov) {
    Row buf(2048, 0);
    std::copy(ov.begin(), ov.begin() + 576, buf.begin());
    for (int j = 0; j < 8; ++j) {
        const Row u = imdct_of(c.data() + 128 * j, 256);
        const int32_t *rise = WINDOW_TABLES[2 + (j == 0 ? prev : cur)];
        const int32_t *fall = WINDOW_TABLES[2 + cur];
        for (int i = 0; i < 128; ++i) {
            const int at = 448 + 128 * j + i;
            buf[at] = wrap_add(buf[at], mul_q28(u[i], rise[i]));
            buf[at + 128] = wrap_add(buf[at + 128], mul_q28(u[128 + i], fall[127 - i]));
        }
    }
    return {Row(buf.begin(), buf.begin() + 1024), Row(buf.begin() + 1024, buf.end())};
}

// shapes[0] this frame's shape, shapes[1] the last frame's
Frame run(int seq, const uint8_t shapes[2], Row c, Row ov) {
    filterbank(static_cast<uint8_t>(seq), shapes[0], shapes[1], c.data(), ov.data());
    return {c, ov};
}

TEST(Filterbank, EverySequenceAndShapePair) {
    const int sequences[] = {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE, EIGHT_SHORT_SEQUENCE,
                             LONG_STOP_SEQUENCE};
    for (int seq : sequences) {
        for (int prev = 0; prev < 2; ++prev) {
            for (int cur = 0; cur < 2; ++cur) {
                const Row c = random_row(static_cast<uint32_t>(seq * 4 + prev * 2 + cur), 1 << 20);
                const Row ov = random_row(99, 1 << 24);
                uint8_t shapes[2] = {static_cast<uint8_t>(cur), static_cast<uint8_t>(prev)};
                const Frame got = run(seq, shapes, c, ov);
                const Frame want = seq == EIGHT_SHORT_SEQUENCE ? expect_short(prev, cur, c, ov)
                                                               : expect_long(seq, prev, cur, c, ov);
                EXPECT_EQ(got.samples, want.samples) << seq << " " << prev << cur;
                EXPECT_EQ(got.overlap, want.overlap) << seq << " " << prev << cur;
            }
        }
    }
}

TEST(Filterbank, LongStartKeepsTheRawImdctOutput) {
    const Row c = random_row(1, 1 << 20);
    uint8_t shapes[2] = {1, 0};
    const Frame got = run(LONG_START_SEQUENCE, shapes, c, Row(1024, 0));
    const Row t = imdct_of(c.data(), 2048);
    EXPECT_EQ(Row(got.overlap.begin(), got.overlap.begin() + 448),
              Row(t.begin() + 1024, t.begin() + 1472));
    EXPECT_EQ(Row(got.overlap.begin() + 576, got.overlap.end()), Row(448, 0));
}

TEST(Filterbank, EightShortStartsAt448AfterAFreshState) {
    static DecoderState state;  // as open leaves it: zero overlap, sine shapes
    int32_t *c = state.frame.spectrum[0];
    c[5] = 1 << 20;  // one coefficient in window 0
    const Row u = imdct_of(c, 256);
    filterbank(EIGHT_SHORT_SEQUENCE, 0, state.history.previous_shape[0], c, state.overlap[0]);
    for (int i = 0; i < 448; ++i) ASSERT_EQ(c[i], 0) << i;
    int nonzero = 0;
    for (int i = 0; i < 128; ++i) {
        ASSERT_EQ(c[448 + i], mul_q28(u[i], SINE_SHORT[i])) << i;
        ASSERT_EQ(c[576 + i], mul_q28(u[128 + i], SINE_SHORT[127 - i])) << i;
        nonzero += c[448 + i] != 0 && i < 64;
    }
    EXPECT_GT(nonzero, 0);  // 448 .. 511 carry the first window, not silence
    for (int i = 704; i < 1024; ++i) ASSERT_EQ(c[i], 0) << i;
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(state.overlap[0][i], 0) << i;
}

TEST(Filterbank, ShapeChangeSineToKbd) {
    const Row c = random_row(2, 1 << 20);
    uint8_t shapes[2] = {1, 0};
    const Frame first = run(ONLY_LONG_SEQUENCE, shapes, c, Row(1024, 0));
    const Row t = imdct_of(c.data(), 2048);
    EXPECT_EQ(first.samples[100], mul_q28(t[100], SINE_LONG[100]));
    EXPECT_EQ(first.overlap[100], mul_q28(t[1124], KBD_LONG[923]));
    const uint8_t next_shapes[2] = {1, 1};  // the shape of the frame before is now KBD
    const Frame second = run(ONLY_LONG_SEQUENCE, next_shapes, c, first.overlap);
    EXPECT_EQ(second.samples[100], wrap_add(first.overlap[100], mul_q28(t[100], KBD_LONG[100])));
}

// A loud block of a start or stop sequence goes through the transform scaled down by its
// headroom bits; where the window is 1, the transform's samples are brought back up by as many
// bits, saturating as shl_saturate does (the loudest case reaches the limits), and where it is
// 0 the overlap is left as it was.
TEST(Filterbank, LoudStartAndStopBlocksRestoreTheirFlatParts) {
    for (int seq : {LONG_START_SEQUENCE, LONG_STOP_SEQUENCE})
        for (int32_t limit : {1 << 22, 1 << 27, INT32_MAX}) {
            const Row c = random_row(static_cast<uint32_t>(seq + limit % 7), limit);
            const Row ov = random_row(8, 1 << 24);
            const int h = FILTERBANK_KERNELS_C.headroom_bits(c.data(), 1024);
            ASSERT_GT(h, 0) << limit;
            Row scaled = c;
            for (int32_t &v : scaled) v = shr_guarded(v, h);
            const Row t = imdct_of(scaled.data(), 2048);
            const uint8_t shapes[2] = {1, 0};
            const Frame got = run(seq, shapes, c, ov);
            int limits = 0;
            for (int i = 0; i < 448; ++i) {
                const int32_t want = shl_saturate(t[(seq == LONG_START_SEQUENCE ? 1024 : 576) + i], h);
                const int32_t flat = seq == LONG_START_SEQUENCE ? got.overlap[i] : got.samples[576 + i];
                ASSERT_EQ(flat, want) << seq << " " << limit << " " << i;
                if (seq == LONG_STOP_SEQUENCE) {
                    ASSERT_EQ(got.samples[i], ov[i]) << limit << " " << i;
                }
                limits += want == INT32_MAX || want == INT32_MIN;
            }
            if (limit == INT32_MAX) {
                EXPECT_GT(limits, 0) << seq;
            }
        }
}

TEST(Filterbank, SilenceStaysSilent) {
    for (int seq = 0; seq < 4; ++seq) {
        uint8_t shapes[2] = {1, 0};
        const Frame got = run(seq, shapes, Row(1024, 0), Row(1024, 0));
        EXPECT_EQ(got.samples, Row(1024, 0)) << seq;
        EXPECT_EQ(got.overlap, Row(1024, 0)) << seq;
    }
}

// The window sequence is a two-bit field of the stream: the filterbank takes its low two
// bits, so a value above 3 (which no parse gives) is the sequence those bits name.
TEST(Filterbank, WindowSequenceIsTwoBits) {
    const Row c = random_row(3, 1 << 20), ov = random_row(4, 1 << 20);
    const uint8_t shapes[2] = {1, 0};
    for (int seq : {4, 7, 255}) {
        const Frame got = run(seq, shapes, c, ov);
        const Frame want = run(seq & 3, shapes, c, ov);
        EXPECT_EQ(got.samples, want.samples) << seq;
        EXPECT_EQ(got.overlap, want.overlap) << seq;
    }
}

}  // namespace
}  // namespace vedover

namespace vedover {

// Clipped full-scale content gives blocks whose transform sums pass 32 bits. Here: the
// spectrum of a time peak of 2^33 just after the window starts, where the rising half is
// small. The block must come out as the same block at an eighth of the level times eight
// (saturated where that passes 32 bits), not wrapped into a full-scale click.
TEST(Filterbank, LoudBlocksAreTransformedWithHeadroom) {
    const double n0 = 5 + (1024 + 1) / 2.0;
    Row loud(FRAME_LENGTH, 0), quiet(FRAME_LENGTH, 0);
    for (size_t k = 0; k < FRAME_LENGTH; ++k) {
        const double c = std::cos(2 * std::numbers::pi / 2048 * n0 * (static_cast<double>(k) + 0.5));
        loud[k] = static_cast<int32_t>(c * (1 << 24));
        quiet[k] = loud[k] / 8;
    }
    Row ov_loud(FRAME_LENGTH, 0), ov_quiet(FRAME_LENGTH, 0);
    filterbank(ONLY_LONG_SEQUENCE, 0, 0, loud.data(), ov_loud.data());
    filterbank(ONLY_LONG_SEQUENCE, 0, 0, quiet.data(), ov_quiet.data());
    EXPECT_GT(loud[5], 1 << 26);  // the peak, windowed down
    for (size_t i = 0; i < FRAME_LENGTH; ++i) {
        const double expected = std::clamp(8.0 * quiet[i], -2147483648.0, 2147483647.0);
        ASSERT_NEAR(loud[i], expected, 4096.0) << i;
        const double expected_ov = std::clamp(8.0 * ov_quiet[i], -2147483648.0, 2147483647.0);
        ASSERT_NEAR(ov_loud[i], expected_ov, 4096.0) << i;
    }
}

}  // namespace vedover
