// SPDX-License-Identifier: BSD-2-Clause
// SBR payloads written bit by bit: the four grid classes, delta coding in time across a change
// of resolution, coupled pairs, header changes and the damage a payload can carry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sbr/sbr_bands.h"
#include "sbr/sbr_payload.h"
#include "support/bit_writer.h"
#include "tables/sbr_huffman_tables.h"

namespace vedover {
namespace {

using test::BitWriter;

// The codeword of `value` in a tree, as (bits, length).
bool find_code(const SbrHuffmanTree &tree, int node, int value, uint32_t bits, int length, uint32_t &out_bits,
               int &out_length) {
    for (int b = 0; b < 2; ++b) {
        const int child = tree.nodes[node][b];
        const uint32_t next = bits << 1 | uint32_t(b);
        if (child < 0) {
            if (child + SBR_HUFF_LEAF == value) {
                out_bits = next, out_length = length + 1;
                return true;
            }
        } else if (find_code(tree, child, value, next, length + 1, out_bits, out_length)) {
            return true;
        }
    }
    return false;
}

void put_code(BitWriter &w, const SbrHuffmanTree &tree, int value) {
    uint32_t bits = 0;
    int length = 0;
    ASSERT_TRUE(find_code(tree, 0, value, 0, 0, bits, length)) << value;
    w.put(bits, length);
}

// start 5, stop 9 at 24 kHz, freq_scale 2 / alter 1 / noise 2 (defaults)
void put_header(BitWriter &w, int amp_res = 1, int start = 5, int stop = 9, int limiter_bands = -1) {
    w.put(1, 1);  // bs_header_flag
    w.put(amp_res, 1).put(start, 4).put(stop, 4).put(0, 3).put(0, 2);
    w.put(0, 1).put(limiter_bands >= 0 ? 1 : 0, 1);
    if (limiter_bands >= 0) w.put(limiter_bands, 2).put(2, 2).put(1, 1).put(1, 1);
}

constexpr int RATE_24K = 6;

SbrBandTables tables_of(int start = 5, int stop = 9) {
    SbrHeader h{};
    h.start_freq = uint8_t(start), h.stop_freq = uint8_t(stop), h.freq_scale = 2, h.alter_scale = 1, h.noise_bands = 2;
    h.limiter_bands = 2;
    SbrBandTables t;
    build_band_tables(h, RATE_24K, t);
    return t;
}

// Envelope and noise data of one channel, all in frequency direction from `level` with zero
// deltas (amp_res 1: 3 dB tables), or in time direction with zero deltas.
void put_data(BitWriter &w, const SbrBandTables &t, const std::vector<int> &freq_res, int noise_envelopes,
              bool in_time, int amp_res, int level = 20, bool balance = false) {
    const SbrHuffmanTree &f = balance ? (amp_res ? SBR_F_BAL_3_0 : SBR_F_BAL_1_5) : (amp_res ? SBR_F_ENV_3_0 : SBR_F_ENV_1_5);
    const SbrHuffmanTree &tt = balance ? (amp_res ? SBR_T_BAL_3_0 : SBR_T_BAL_1_5) : (amp_res ? SBR_T_ENV_3_0 : SBR_T_ENV_1_5);
    const int start_bits = balance ? (amp_res ? 5 : 6) : (amp_res ? 6 : 7);
    for (int res : freq_res) {
        const int n = res ? t.n_high : t.n_low;
        if (in_time) {
            for (int k = 0; k < n; ++k) put_code(w, tt, 0);
        } else {
            w.put(level, start_bits);
            for (int k = 1; k < n; ++k) put_code(w, f, k == 1 ? 1 : 0);
        }
    }
    (void)noise_envelopes;
}

void put_noise(BitWriter &w, const SbrBandTables &t, int envelopes, bool in_time, bool balance = false) {
    for (int l = 0; l < envelopes; ++l) {
        if (in_time) {
            for (int k = 0; k < t.n_noise; ++k) put_code(w, balance ? SBR_T_NOISE_BAL_3_0 : SBR_T_NOISE_3_0, 0);
        } else {
            w.put(7, 5);
            for (int k = 1; k < t.n_noise; ++k) put_code(w, balance ? SBR_F_BAL_3_0 : SBR_F_ENV_3_0, 0);
        }
    }
}

SbrElementFrame parse(const std::vector<uint8_t> &bytes, int64_t bits, const SbrElementHistory &history, int channels = 1,
                      bool crc = false) {
    SbrPayloadInput input{};
    input.bits = SbrBits{bytes.data(), 0, bits, 0};
    input.with_crc = crc;
    input.channels = channels;
    input.rate_index = RATE_24K;
    SbrElementFrame frame{};
    read_sbr_payload(input, history, frame);
    return frame;
}

// A single-channel payload with header and the grid that `put_grid` writes, data in frequency
// direction.
template <typename Grid>
std::vector<uint8_t> sce_payload(Grid put_grid, const std::vector<int> &freq_res, int noise_envelopes, int64_t &bits,
                                 bool dt = false, bool header = true) {
    const SbrBandTables t = tables_of();
    BitWriter w;
    if (header)
        put_header(w);
    else
        w.put(0, 1);
    w.put(0, 1);  // bs_data_extra
    put_grid(w);
    for (size_t l = 0; l < freq_res.size(); ++l) w.put(dt ? 1 : 0, 1);
    for (int l = 0; l < noise_envelopes; ++l) w.put(dt ? 1 : 0, 1);
    for (int n = 0; n < t.n_noise; ++n) w.put(2, 2);  // invf
    const int amp_res = freq_res.size() == 1 ? 0 : 1;  // FIXFIX with one envelope: 1.5 dB
    put_data(w, t, freq_res, noise_envelopes, dt, amp_res);
    put_noise(w, t, noise_envelopes, dt);
    w.put(0, 1);  // add_harmonic
    w.put(0, 1);  // extended data
    bits = static_cast<int64_t>(w.bit_count());
    w.align();
    return w.bytes();
}

struct GridCase {
    const char *name;
    void (*put)(BitWriter &);
    std::vector<int> freq_res;
    std::vector<int> borders, noise_borders;
    int frame_class, transient;
};

TEST(SbrPayload, EachGridClassGivesItsBordersPointerAndNoiseBorders) {
    const GridCase cases[] = {
        {"FIXFIX 1", [](BitWriter &w) { w.put(0, 2).put(0, 2).put(1, 1); }, {1}, {0, 16}, {0, 16}, SBR_FIXFIX, -1},
        {"FIXFIX 4", [](BitWriter &w) { w.put(0, 2).put(2, 2).put(0, 1); }, {0, 0, 0, 0}, {0, 4, 8, 12, 16}, {0, 8, 16},
         SBR_FIXFIX, -1},
        // FIXVAR: trailing border 16 + 2, two relative borders (4, 2) backwards, pointer 1
        {"FIXVAR", [](BitWriter &w) { w.put(1, 2).put(2, 2).put(2, 2).put(1, 2).put(0, 2).put(1, 2).put(0, 1).put(1, 1).put(1, 1); },
         {1, 1, 0}, {0, 12, 14, 18}, {0, 14, 18}, SBR_FIXVAR, 3},
        // VARFIX: leading border 1, two relative borders (6, 2) forwards, pointer 2
        {"VARFIX", [](BitWriter &w) { w.put(2, 2).put(1, 2).put(2, 2).put(2, 2).put(0, 2).put(2, 2).put(1, 1).put(0, 1).put(1, 1); },
         {1, 0, 1}, {1, 7, 9, 16}, {1, 7, 16}, SBR_VARFIX, 1},
        // VARVAR: borders 2 and 16 + 3, one relative border each side (4 and 2), pointer 0
        {"VARVAR", [](BitWriter &w) { w.put(3, 2).put(2, 2).put(3, 2).put(1, 2).put(1, 2).put(1, 2).put(0, 2).put(0, 2).put(0, 1).put(1, 1).put(0, 1); },
         {0, 1, 0}, {2, 6, 17, 19}, {2, 17, 19}, SBR_VARVAR, -1},
    };
    for (const GridCase &c : cases) {
        SCOPED_TRACE(c.name);
        int64_t bits = 0;
        const std::vector<uint8_t> bytes = sce_payload(c.put, c.freq_res, c.freq_res.size() > 1 ? 2 : 1, bits);
        const SbrElementFrame f = parse(bytes, bits + 3, SbrElementHistory{});
        ASSERT_EQ(f.data.present, 1);
        EXPECT_EQ(f.data.unread_bits, 3);
        const SbrGrid &g = f.data.channel[0].grid;
        EXPECT_EQ(g.frame_class, c.frame_class);
        ASSERT_EQ(g.num_envelopes, c.freq_res.size());
        EXPECT_EQ(std::vector<int>(g.borders, g.borders + g.num_envelopes + 1), c.borders);
        EXPECT_EQ(std::vector<int>(g.freq_res, g.freq_res + g.num_envelopes), c.freq_res);
        EXPECT_EQ(std::vector<int>(g.noise_borders, g.noise_borders + g.num_noise_envelopes + 1), c.noise_borders);
        EXPECT_EQ(g.transient_envelope, c.transient);
        EXPECT_EQ(f.data.channel[0].amp_res, c.freq_res.size() == 1 ? 0 : 1);
        // the first envelope from its start value, one step up at band 1, then flat
        EXPECT_EQ(f.data.channel[0].envelope[0][0], 20);
        EXPECT_EQ(f.data.channel[0].envelope[0][2], 21);
        EXPECT_EQ(f.next.header_seen, 1);
        EXPECT_EQ(f.data.channel[0].reset, 1);
    }
}

// Delta coding in time starts from the last envelope of the previous frame, mapped from its
// resolution: a high-resolution last envelope to a low one and back.
TEST(SbrPayload, DeltasInTimeFollowTheLastEnvelopeAcrossResolutions) {
    const SbrBandTables t = tables_of();
    ASSERT_TRUE(t.valid);
    ASSERT_GT(t.n_high, t.n_low);
    int64_t bits = 0;
    // frame 1: FIXVAR of 2 envelopes, its last one (its resolution written first) high
    auto fixvar_high_last = [](BitWriter &w) { w.put(1, 2).put(0, 2).put(1, 2).put(0, 2).put(0, 2).put(1, 1).put(0, 1); };
    auto first = sce_payload(fixvar_high_last, {0, 1}, 2, bits);
    const SbrElementFrame f1 = parse(first, bits, SbrElementHistory{});
    ASSERT_EQ(f1.data.present, 1);
    EXPECT_EQ(f1.next.last_freq_res[0], 1);
    // frame 2: FIXFIX 2 envelopes of low resolution, both in time direction with zero deltas
    auto fixfix_low = [](BitWriter &w) { w.put(0, 2).put(1, 2).put(0, 1); };
    auto second = sce_payload(fixfix_low, {0, 0}, 2, bits, true, false);
    const SbrElementFrame f2 = parse(second, bits, f1.next);
    ASSERT_EQ(f2.data.present, 1);
    EXPECT_EQ(f2.data.channel[0].reset, 0);
    for (int k = 0; k < t.n_low; ++k) {
        int i = 0;
        while (t.f_high[i] != t.f_low[k]) ++i;  // the high band that starts where the low one does
        EXPECT_EQ(f2.data.channel[0].envelope[0][k], f1.data.channel[0].envelope[1][i]) << k;
        EXPECT_EQ(f2.data.channel[0].envelope[1][k], f2.data.channel[0].envelope[0][k]) << k;
    }
    // frame 3: back to high resolution from the low last envelope
    auto fixfix_high = [](BitWriter &w) { w.put(0, 2).put(1, 2).put(1, 1); };
    auto third = sce_payload(fixfix_high, {1, 1}, 2, bits, true, false);
    const SbrElementFrame f3 = parse(third, bits, f2.next);
    ASSERT_EQ(f3.data.present, 1);
    for (int k = 0; k < t.n_high; ++k) {
        int i = 0;
        while (!(t.f_low[i] <= t.f_high[k] && t.f_high[k] < t.f_low[i + 1])) ++i;
        EXPECT_EQ(f3.data.channel[0].envelope[0][k], f2.data.channel[0].envelope[1][i]) << k;
    }
    // the noise floor in time direction carries over unchanged
    EXPECT_EQ(f3.data.channel[0].noise[1][0], 7);
}

// A coupled pair: one grid and one set of inverse filtering modes for both, the second
// channel's envelope and noise as balance values in the balance tables.
TEST(SbrPayload, ACoupledPairSharesItsGridAndCodesBalance) {
    const SbrBandTables t = tables_of();
    BitWriter w;
    put_header(w);
    w.put(0, 1);                            // bs_data_extra
    w.put(1, 1);                            // bs_coupling
    w.put(0, 2).put(1, 2).put(1, 1);        // FIXFIX, 2 envelopes, high resolution
    w.put(0, 1).put(0, 1).put(0, 1).put(0, 1);  // dtdf of channel 0 (2 env, 2 noise)
    w.put(0, 1).put(0, 1).put(0, 1).put(0, 1);  // dtdf of channel 1
    for (int n = 0; n < t.n_noise; ++n) w.put(n & 3, 2);
    put_data(w, t, {1, 1}, 2, false, 1, 30);
    put_noise(w, t, 2, false);
    put_data(w, t, {1, 1}, 2, false, 1, 12, true);
    put_noise(w, t, 2, false, true);
    w.put(1, 1);                            // channel 0 sinusoids
    for (int k = 0; k < t.n_high; ++k) w.put(k == 2 ? 1 : 0, 1);
    w.put(0, 1);                            // channel 1: none
    w.put(0, 1);                            // extended data
    const int64_t bits = static_cast<int64_t>(w.bit_count());
    w.align();
    const SbrElementFrame f = parse(w.bytes(), bits, SbrElementHistory{}, 2);
    ASSERT_EQ(f.data.present, 1);
    EXPECT_EQ(f.data.coupling, 1);
    const SbrChannelData &a = f.data.channel[0], &b = f.data.channel[1];
    EXPECT_EQ(b.grid.num_envelopes, 2);
    EXPECT_EQ(std::vector<int>(b.grid.borders, b.grid.borders + 3), (std::vector<int>{0, 8, 16}));
    for (int n = 0; n < t.n_noise; ++n) EXPECT_EQ(b.invf_mode[n], n & 3);
    EXPECT_EQ(a.envelope[1][0], 30);
    EXPECT_EQ(b.envelope[1][0], 12);
    EXPECT_EQ(b.envelope[1][1], 13);
    EXPECT_EQ(a.add_harmonic[2], 1);
    EXPECT_EQ(b.add_harmonic_flag, 0);
}

// A header that changes a field the tables derive from resets; one that changes only the
// limiter rebuilds the limiter table without a reset; a payload without header keeps both.
TEST(SbrPayload, HeaderChangesResetOnlyWhereTheBandsChange) {
    auto grid = [](BitWriter &w) { w.put(0, 2).put(0, 2).put(1, 1); };
    // the payload and its length in bits
    auto with_header = [&](int start, int stop, int limiter) {
        const SbrBandTables t = tables_of(start, stop);
        BitWriter w;
        put_header(w, 1, start, stop, limiter);
        w.put(0, 1);
        grid(w);
        w.put(0, 1).put(0, 1);
        for (int n = 0; n < t.n_noise; ++n) w.put(0, 2);
        put_data(w, t, {1}, 1, false, 0);
        put_noise(w, t, 1, false);
        w.put(0, 1).put(0, 1);
        const int64_t bits = static_cast<int64_t>(w.bit_count());
        w.align();
        return std::make_pair(w.bytes(), bits);
    };
    auto parse_payload = [](const std::pair<std::vector<uint8_t>, int64_t> &payload, const SbrElementHistory &history) {
        return parse(payload.first, payload.second, history);
    };
    const SbrElementFrame a = parse_payload(with_header(5, 9, 2), SbrElementHistory{});
    ASSERT_EQ(a.data.present, 1);
    EXPECT_EQ(a.data.channel[0].reset, 1);
    const SbrElementFrame same = parse_payload(with_header(5, 9, 2), a.next);
    EXPECT_EQ(same.data.channel[0].reset, 0);
    const SbrElementFrame limiter = parse_payload(with_header(5, 9, 0), a.next);
    ASSERT_EQ(limiter.data.present, 1);
    EXPECT_EQ(limiter.data.channel[0].reset, 0);
    EXPECT_EQ(limiter.next.tables.n_limiter, 1);
    EXPECT_GT(a.next.tables.n_limiter, 1);
    const SbrElementFrame moved = parse_payload(with_header(7, 8, 2), a.next);
    ASSERT_EQ(moved.data.present, 1);
    EXPECT_EQ(moved.data.channel[0].reset, 1);
    EXPECT_NE(moved.next.tables.kx, a.next.tables.kx);
    // no payload decodes before the first header: neither whole nor damaged
    int64_t bits = 0;
    auto no_header = sce_payload(grid, {1}, 1, bits, false, false);
    const SbrElementFrame early = parse(no_header, bits, SbrElementHistory{});
    EXPECT_EQ(early.data.present, 0);
    EXPECT_EQ(early.data.damaged, 0);
    const SbrElementFrame later = parse(no_header, bits, a.next);
    EXPECT_EQ(later.data.present, 1);
}

// Damage of every kind: the payload is marked, and the history stays as it was.
TEST(SbrPayload, DamagedPayloadsAreMarkedAndLeaveTheHistory) {
    auto fixfix1 = [](BitWriter &w) { w.put(0, 2).put(0, 2).put(1, 1); };
    int64_t bits = 0;
    const std::vector<uint8_t> good = sce_payload(fixfix1, {1}, 1, bits);
    SbrElementHistory history{};
    const SbrElementFrame whole = parse(good, bits, history);
    ASSERT_EQ(whole.data.present, 1);
    history = whole.next;
    history.last_envelope[0][3] = 42;  // a marker the damage must not touch

    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        int64_t bits;
        bool crc;
    };
    std::vector<Case> cases;
    cases.push_back({"cut short", good, bits - 5, false});
    int64_t eight_bits = 0;
    cases.push_back({"FIXFIX with 8 envelopes",
                     sce_payload([](BitWriter &w) { w.put(0, 2).put(3, 2).put(1, 1); }, {1}, 1, eight_bits), eight_bits, false});
    int64_t pointer_bits = 0;
    // VARFIX with 4 envelopes: a 3-bit pointer of 6 points past them
    cases.push_back({"pointer past the envelopes",
                     sce_payload([](BitWriter &w) {
                         w.put(2, 2).put(0, 2).put(3, 2).put(0, 2).put(0, 2).put(0, 2).put(6, 3);
                         w.put(1, 1).put(1, 1).put(1, 1).put(1, 1);
                     }, {1, 1, 1, 1}, 2, pointer_bits),
                     pointer_bits, false});
    int64_t order_bits = 0;
    // VARVAR: leading border 3 plus 8 + 8 meets the trailing border 16 from before it
    cases.push_back({"borders out of order",
                     sce_payload([](BitWriter &w) {
                         w.put(3, 2).put(3, 2).put(0, 2).put(2, 2).put(0, 2).put(3, 2).put(3, 2).put(0, 2).put(1, 1).put(1, 1).put(1, 1);
                     }, {1, 1, 1}, 2, order_bits),
                     order_bits, false});
    {
        // a header whose bands cannot be built: stop below start
        BitWriter w;
        put_header(w, 1, 15, 0);
        w.put(0, 1);
        cases.push_back({"header without tables", w.bytes(), static_cast<int64_t>(w.bit_count()), false});
    }
    {
        // the good payload behind a CRC that does not match it; then one that does
        BitWriter w;
        SbrBits covered{good.data(), 0, bits, 0};
        const uint32_t crc = sbr_crc(covered, bits);
        w.put(crc ^ 1, 10);
        for (int64_t i = 0; i < bits; ++i) w.put((good[i >> 3] >> (7 - (i & 7))) & 1, 1);
        cases.push_back({"CRC mismatch", w.bytes(), bits + 10, true});
        BitWriter right;
        right.put(crc, 10);
        for (int64_t i = 0; i < bits; ++i) right.put((good[i >> 3] >> (7 - (i & 7))) & 1, 1);
        right.put(0, 5);  // fill bits, outside what the CRC covers
        const SbrElementFrame checked = parse(right.bytes(), bits + 15, history, 1, true);
        EXPECT_EQ(checked.data.present, 1);
    }
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SbrElementFrame f = parse(c.bytes, c.bits, history, 1, c.crc);
        EXPECT_EQ(f.data.present, 0);
        EXPECT_EQ(f.data.damaged, 1);
        EXPECT_EQ(f.next.last_envelope[0][3], 42);
        EXPECT_EQ(f.next.header.start_freq, history.header.start_freq);
        EXPECT_EQ(f.next.tables.kx, history.tables.kx);
    }
}

// Extended data (parametric stereo among it) is skipped by its size, escape included.
TEST(SbrPayload, ExtendedDataIsSkippedByItsSize) {
    const SbrBandTables t = tables_of();
    for (int size : {3, 15, 40}) {
        BitWriter w;
        put_header(w);
        w.put(0, 1);
        w.put(0, 2).put(0, 2).put(1, 1);
        w.put(0, 1).put(0, 1);
        for (int n = 0; n < t.n_noise; ++n) w.put(0, 2);
        put_data(w, t, {1}, 1, false, 0);
        put_noise(w, t, 1, false);
        w.put(0, 1);
        w.put(1, 1);  // bs_extended_data
        if (size >= 15) {
            w.put(15, 4).put(size - 15, 8);
        } else {
            w.put(size, 4);
        }
        for (int i = 0; i < size; ++i) w.put(0xA5, 8);
        const int64_t bits = static_cast<int64_t>(w.bit_count());
        w.align();
        const SbrElementFrame f = parse(w.bytes(), bits, SbrElementHistory{});
        EXPECT_EQ(f.data.present, 1) << size;
        EXPECT_EQ(f.data.unread_bits, 0) << size;
        EXPECT_EQ(parse(w.bytes(), bits - 8, SbrElementHistory{}).data.damaged, 1) << size;
    }
}

}  // namespace
}  // namespace vedover
