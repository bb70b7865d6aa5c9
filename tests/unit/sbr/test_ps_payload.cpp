// SPDX-License-Identifier: BSD-2-Clause
// The parametric stereo payload reader on hand-made payloads: header reuse, the parameter
// band counts, envelopes and their borders, delta coding in both directions, the phase
// extension, and damaged payloads that leave the history alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sbr/ps_payload.h"
#include "support/bit_writer.h"
#include "tables/ps_huffman_tables.h"
#include "tables/sbr_huffman_tables.h"

namespace vedover {
namespace {

using test::BitWriter;

// The codeword of `value` in a tree, found by walking it.
bool find_code(const SbrHuffmanTree &t, int32_t node, int32_t value, std::string &path) {
    // Depth-first search, the 0 branch before the 1. A negative child is a leaf whose value is the
    // child plus SBR_HUFF_LEAF; any other child is the index of the next node. On success the path
    // is left holding the whole codeword.
    for (int bit = 0; bit < 2; ++bit) {
        const int32_t child = t.nodes[node][bit];
        path.push_back(static_cast<char>('0' + bit));
        if (child < 0 ? child + SBR_HUFF_LEAF == value : find_code(t, child, value, path)) return true;
        // Neither a leaf of another value nor a subtree without it may leave its bit behind, so a
        // failed search returns the path as it got it.
        path.pop_back();
    }
    return false;
}

// The search starts at node 0, the root. A value the tree lacks is a fatal failure that returns
// from this helper only: no bits are written and the calling test runs on.
void put_code(BitWriter &w, const SbrHuffmanTree &t, int32_t value) {
    std::string path;
    ASSERT_TRUE(find_code(t, 0, value, path)) << value;
    for (char c : path) w.put(c == '1', 1);
}

// Deltas of `values` in frequency direction (the first from 0).
void put_df(BitWriter &w, const SbrHuffmanTree &t, const std::vector<int> &values) {
    // Each value is coded against the one before it, so 0, 3, 7 goes out as the deltas 0, 3, 4.
    // Every delta needs a codeword in the tree.
    int prev = 0;
    for (int v : values) put_code(w, t, v - prev), prev = v;
}

// What one payload gave, with the history to hand to the parse of the following frame and the
// position where the reader stopped.
struct Parsed {
    PsFrameData frame;
    PsHistory next;
    int64_t bits_read;
};

// `extra_bits` moves the end the reader is told of: positive offers bits beyond those written,
// negative cuts the payload short while its bytes stay in the buffer.
Parsed parse(const BitWriter &w, const PsHistory &history, int64_t extra_bits = 0) {
    const std::vector<uint8_t> bytes = w.bytes();
    static std::vector<uint8_t> keep;
    keep = bytes;
    // Eight zero bytes behind the payload keep an end moved outwards, by 13 bits in the first
    // test, inside the buffer.
    keep.resize(keep.size() + 8, 0);
    SbrBits bits{keep.data(), 0, static_cast<int64_t>(w.bit_count()) + extra_bits, 0};
    Parsed p{};
    read_ps_data(bits, history, p.frame, p.next);
    p.bits_read = bits.position;
    return p;
}

// A negative mode writes its enable flag as 0 and leaves out the 3-bit mode field, so the payload
// then carries no parameters of that kind.
void put_header(BitWriter &w, int iid_mode, int icc_mode, bool ext) {
    w.put(1, 1);  // enable_ps_header
    w.put(iid_mode >= 0, 1);
    if (iid_mode >= 0) w.put(static_cast<uint32_t>(iid_mode), 3);
    w.put(icc_mode >= 0, 1);
    if (icc_mode >= 0) w.put(static_cast<uint32_t>(icc_mode), 3);
    w.put(ext, 1);
}

// Steps of 7 wrapped to the range, both ends included: ramp(10, -7, 7) starts -7, 0, 7, -1. The
// values stay on their grid while the deltas take both signs.
std::vector<int> ramp(int bands, int low, int high) {
    std::vector<int> v;
    for (int b = 0; b < bands; ++b) v.push_back(low + (b * 7) % (high - low + 1));
    return v;
}

TEST(PsPayload, EachBandCountAndGridReadsWholeAndExactly) {
    struct Case { int iid_mode, icc_mode, bands; bool fine; };
    // The mode sets the band count, 10, 20 or 34, and for the intensities the grid too: modes 0 to
    // 2 reach +-7, modes 3 to 5 reach +-15 and use the fine tree.
    for (const Case c : {Case{0, 0, 10, false}, Case{1, 1, 20, false}, Case{2, 2, 34, false},
                         Case{3, 0, 10, true}, Case{4, 1, 20, true}, Case{5, 2, 34, true}}) {
        SCOPED_TRACE(c.iid_mode);
        const int range = c.fine ? 15 : 7;
        const std::vector<int> iid = ramp(c.bands, -range, range), icc = ramp(c.bands, 0, 7);
        BitWriter w;
        put_header(w, c.iid_mode, c.icc_mode, false);
        w.put(0, 1).put(1, 2);  // FIX, one envelope
        // One direction flag precedes each envelope's values: 0 for deltas in frequency, 1 for
        // deltas in time.
        w.put(0, 1);
        put_df(w, c.fine ? PS_IID_FINE_DF : PS_IID_DF, iid);
        w.put(0, 1);
        put_df(w, PS_ICC_DF, icc);
        // With 13 bits on offer past the payload, the position check below shows that the reader
        // stops where the syntax ends, not where the data does.
        const Parsed p = parse(w, PsHistory{}, 13);
        ASSERT_TRUE(p.frame.present);
        EXPECT_EQ(p.bits_read, static_cast<int64_t>(w.bit_count()));
        ASSERT_EQ(p.frame.num_env, 1);
        EXPECT_EQ(p.frame.border[0], 31);
        for (int b = 0; b < c.bands; ++b) {
            EXPECT_EQ(p.frame.iid[0][b], iid[b]) << b;
            EXPECT_EQ(p.frame.icc[0][b], icc[b]) << b;
        }
        EXPECT_EQ(p.next.iid_bands, c.bands);
        EXPECT_TRUE(p.next.header_seen);
    }
}

TEST(PsPayload, FixedAndVariableBordersWithTheLastEnvelopeHeldToTheEnd) {
    struct Case { int frame_class, env_index; std::vector<int> coded, borders; };
    const Case cases[] = {
        {0, 0, {}, {}},                          // no envelope: the last parameters hold
        {0, 2, {}, {15, 31}},
        {0, 3, {}, {7, 15, 23, 31}},
        {1, 0, {31}, {31}},
        {1, 1, {9, 20}, {9, 20, 31}},            // one envelope added up to slot 31
        {1, 3, {3, 8, 16, 31}, {3, 8, 16, 31}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.borders.size());
        BitWriter w;
        put_header(w, 0, -1, false);
        w.put(static_cast<uint32_t>(c.frame_class), 1).put(static_cast<uint32_t>(c.env_index), 2);
        for (int b : c.coded) w.put(static_cast<uint32_t>(b), 5);
        // The variable class codes the index plus one envelopes, the fixed class looks up 0, 1, 2
        // or 4. For {1, 1} that is two coded envelopes, though three borders are expected back.
        const int coded_env = c.frame_class ? c.env_index + 1 : std::vector<int>{0, 1, 2, 4}[c.env_index];
        for (int e = 0; e < coded_env; ++e) {
            w.put(0, 1);
            // Envelope e holds e - 1 in all ten bands, which tells the envelopes apart: of two
            // coded ones the last holds 0, the `coded_env - 2` expected below.
            put_df(w, PS_IID_DF, std::vector<int>(10, e - 1));
        }
        const Parsed p = parse(w, PsHistory{});
        ASSERT_TRUE(p.frame.present);
        EXPECT_EQ(p.frame.held, c.borders.empty());
        ASSERT_EQ(p.frame.num_env, c.borders.size());
        for (size_t e = 0; e < c.borders.size(); ++e) EXPECT_EQ(p.frame.border[e], c.borders[e]) << e;
        if (!c.borders.empty()) {
            const int last = static_cast<int>(c.borders.size()) - 1;
            EXPECT_EQ(p.frame.iid[last][3], coded_env - 2);  // the added envelope repeats the last
        }
        EXPECT_EQ(p.bits_read, static_cast<int64_t>(w.bit_count()));
    }
}

TEST(PsPayload, FrameWithoutHeaderReusesItAndCodesInTimeFromTheLastEnvelope) {
    BitWriter first;
    put_header(first, 1, 1, false);
    first.put(0, 1).put(1, 2);
    const std::vector<int> iid = ramp(20, -7, 7), icc = ramp(20, 0, 7);
    first.put(0, 1);
    put_df(first, PS_IID_DF, iid);
    first.put(0, 1);
    put_df(first, PS_ICC_DF, icc);
    const Parsed a = parse(first, PsHistory{});
    ASSERT_TRUE(a.frame.present);

    BitWriter second;
    second.put(0, 1);                 // no header
    second.put(0, 1).put(2, 2);       // FIX, two envelopes
    second.put(1, 1);                 // iid in time: +1 where it can, else 0
    std::vector<int> iid2(20);
    for (int b = 0; b < 20; ++b) {
        // An intensity already at 7 would leave the coarse grid with +1, so it stays: band 0 goes
        // from -7 to -6, band 2 keeps its 7.
        const int delta = iid[b] < 7 ? 1 : 0;
        put_code(second, PS_IID_DT, delta);
        iid2[b] = iid[b] + delta;
    }
    second.put(1, 1);                 // second envelope in time from the first: unchanged
    // Zero deltas must give iid2 again. Were this envelope coded from the previous frame instead
    // of the first envelope, it would come out as iid.
    for (int b = 0; b < 20; ++b) put_code(second, PS_IID_DT, 0);
    // The coherence envelopes follow only after all the intensity envelopes, each with its own
    // direction flag.
    for (int e = 0; e < 2; ++e) {
        second.put(1, 1);
        for (int b = 0; b < 20; ++b) put_code(second, PS_ICC_DT, 0);
    }
    const Parsed b = parse(second, a.next);
    ASSERT_TRUE(b.frame.present);
    EXPECT_EQ(b.frame.header.iid_mode, 1);
    EXPECT_EQ(b.bits_read, static_cast<int64_t>(second.bit_count()));
    for (int k = 0; k < 20; ++k) {
        EXPECT_EQ(b.frame.iid[0][k], iid2[k]);
        EXPECT_EQ(b.frame.iid[1][k], iid2[k]);
        EXPECT_EQ(b.frame.icc[1][k], icc[k]);
    }
    // before any header, a payload cannot be read at all
    const Parsed none = parse(second, PsHistory{});
    EXPECT_FALSE(none.frame.present);
    // A missing header is told apart from damage: the frame is merely not present.
    EXPECT_FALSE(none.frame.damaged);
}

TEST(PsPayload, PhaseExtensionInBothDirectionsAndItsAbsence) {
    const std::vector<int> ipd = {0, 3, 7, 1, 5}, opd = {2, 2, 6, 0, 4};
    BitWriter w;
    put_header(w, 0, 0, true);
    w.put(0, 1).put(2, 2);  // two envelopes
    for (int e = 0; e < 2; ++e) {
        w.put(0, 1);
        put_df(w, PS_IID_DF, std::vector<int>(10, 0));
    }
    for (int e = 0; e < 2; ++e) {
        w.put(0, 1);
        put_df(w, PS_ICC_DF, std::vector<int>(10, 2));
    }
    // The extension gets a writer of its own because its length in bytes has to go out ahead of
    // its contents.
    BitWriter ext;
    ext.put(0, 2).put(1, 1);  // extension 0, enable_ipdopd
    ext.put(0, 1);            // ipd in frequency: deltas modulo 8
    int prev = 0;
    // The added 8 keeps the difference from going negative before the mask: from 7 to 1 the delta
    // is 2, and 7 + 2 wraps back to 1.
    for (int v : ipd) put_code(ext, PS_IPD_DF, (v - prev + 8) & 7), prev = v;
    ext.put(0, 1);
    prev = 0;
    for (int v : opd) put_code(ext, PS_OPD_DF, (v - prev + 8) & 7), prev = v;
    ext.put(1, 1);            // second envelope in time: +1 each, modulo 8
    for (size_t b = 0; b < ipd.size(); ++b) put_code(ext, PS_IPD_DT, 1);
    ext.put(1, 1);
    // 7 is one step back modulo 8, so 2 becomes 1 and 0 becomes 7.
    for (size_t b = 0; b < opd.size(); ++b) put_code(ext, PS_OPD_DT, 7);
    ext.put(0, 1);            // reserved
    // Rounded up to whole bytes, to agree with the aligned bytes written below. The reader has to
    // skip the padding too, as its position is compared with the full bit count.
    const int bytes = static_cast<int>((ext.bit_count() + 7) / 8);
    w.put(static_cast<uint32_t>(bytes), 4);
    for (uint8_t byte : ext.align().bytes()) w.put(byte, 8);
    const Parsed p = parse(w, PsHistory{});
    ASSERT_TRUE(p.frame.present);
    EXPECT_TRUE(p.frame.enable_ipdopd);
    EXPECT_EQ(p.bits_read, static_cast<int64_t>(w.bit_count()));
    for (size_t b = 0; b < ipd.size(); ++b) {
        EXPECT_EQ(p.frame.ipd[0][b], ipd[b]);
        EXPECT_EQ(p.frame.opd[0][b], opd[b]);
        EXPECT_EQ(p.frame.ipd[1][b], (ipd[b] + 1) & 7);
        EXPECT_EQ(p.frame.opd[1][b], (opd[b] + 7) & 7);
    }
    EXPECT_EQ(p.next.ipd[2], (ipd[2] + 1) & 7);

    // the extension without phase data, and a header without the extension: no phase
    BitWriter off;
    put_header(off, 0, -1, false);
    off.put(0, 1).put(1, 2).put(0, 1);
    put_df(off, PS_IID_DF, std::vector<int>(10, 1));
    const Parsed q = parse(off, p.next);
    ASSERT_TRUE(q.frame.present);
    EXPECT_FALSE(q.frame.enable_ipdopd);
    EXPECT_EQ(q.next.ipd[2], 0);
}

TEST(PsPayload, DamagedPayloadsAreToldAndLeaveTheHistory) {
    PsHistory history{};
    // Payloads below that start with a 0 flag carry no header and lean on this one, with its ten
    // intensity bands.
    history.header_seen = 1;
    history.header = PsHeader{1, 0, 0, 0, 0};
    history.iid_bands = 10;
    history.iid[0] = 5;
    struct Case { const char *what; BitWriter w; int64_t cut; };
    std::vector<Case> cases;
    {   // borders that do not ascend
        BitWriter w;
        // No header, variable class, two envelopes ending at 20 and then 12. The intensities that
        // follow are valid, which leaves the borders as the only damage.
        w.put(0, 1).put(1, 1).put(1, 2).put(20, 5).put(12, 5);
        for (int e = 0; e < 2; ++e) w.put(0, 1), put_df(w, PS_IID_DF, std::vector<int>(10, 0));
        cases.push_back({"borders", w, 0});
    }
    {   // an intensity off its grid: 5 + 3 in time
        BitWriter t;
        t.put(0, 1).put(0, 1).put(1, 2).put(1, 1);
        // Only band 0 goes off the grid, 5 + 3 = 8 against a limit of 7; the other bands start
        // from 0 and reach 3.
        for (int b = 0; b < 10; ++b) put_code(t, PS_IID_DT, 3);
        cases.push_back({"grid in time", t, 0});
    }
    {   // a reserved mode
        BitWriter w;
        put_header(w, 6, -1, false);
        w.put(0, 1).put(1, 2).put(0, 1);
        put_df(w, PS_IID_DF, std::vector<int>(10, 0));
        cases.push_back({"mode", w, 0});
    }
    {   // cut short
        BitWriter w;
        w.put(0, 1).put(0, 1).put(1, 2).put(0, 1);
        put_df(w, PS_IID_DF, ramp(10, -7, 7));
        // The payload is whole but for its end, told 3 bits early, so the reader runs out within
        // the last codewords.
        cases.push_back({"cut", w, -3});
    }
    {   // an extension longer than what carries it
        BitWriter w;
        put_header(w, 0, -1, true);
        w.put(0, 1).put(1, 2).put(0, 1);
        put_df(w, PS_IID_DF, std::vector<int>(10, 0));
        // The length announces 9 bytes and a single one follows.
        w.put(9, 4).put(0, 8);
        cases.push_back({"extension", w, 0});
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Parsed p = parse(c.w, history, c.cut);
        EXPECT_TRUE(p.frame.damaged);
        EXPECT_FALSE(p.frame.present);
        // `parse` hands over a zeroed `next`, so finding 5 here means that the reader carried the
        // old history across despite the damage.
        EXPECT_EQ(p.next.iid[0], 5);
        EXPECT_EQ(p.next.header.iid_mode, 0);
    }
}

}  // namespace
}  // namespace vedover
