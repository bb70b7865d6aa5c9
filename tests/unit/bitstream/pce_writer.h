// SPDX-License-Identifier: BSD-2-Clause
// Writes program configuration elements for hand-made test streams.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bitstream/bit_reader.h"
#include "bitstream/channel_map.h"
#include "common/decoder_state.h"
#include "support/bit_writer.h"

namespace vedover::test {

// A stream's state as a new stream has it: nothing selected, no error pending.
inline void reset_bitstream_state(DecoderState &state) {
    reset_decoder_state(state);
}

struct PceElement {
    uint32_t is_cpe;  // pair bit; ignored for the lists without one
    uint32_t tag;
};

struct PceFields {
    uint32_t tag = 0;
    uint32_t profile = 1;
    uint32_t sample_rate_index = 4;
    std::vector<PceElement> front, side, back, lfe, assoc, coupling;
    uint32_t mono_mixdown = 0, stereo_mixdown = 0, matrix_mixdown = 0;
    std::string comment;
};

inline void put_list(BitWriter &w, const std::vector<PceElement> &list, bool pair_bit) {
    for (const PceElement &e : list) {
        if (pair_bit) w.put(e.is_cpe, 1);
        w.put(e.tag, 4);
    }
}

// The alignment before the comment is relative to the writer's start.
inline BitWriter &put_pce(BitWriter &w, const PceFields &p) {
    w.put(p.tag, 4).put(p.profile, 2).put(p.sample_rate_index, 4);
    w.put(static_cast<uint32_t>(p.front.size()), 4).put(static_cast<uint32_t>(p.side.size()), 4);
    w.put(static_cast<uint32_t>(p.back.size()), 4).put(static_cast<uint32_t>(p.lfe.size()), 2);
    w.put(static_cast<uint32_t>(p.assoc.size()), 3).put(static_cast<uint32_t>(p.coupling.size()), 4);
    w.put(p.mono_mixdown, 1);
    if (p.mono_mixdown) w.put(3, 4);
    w.put(p.stereo_mixdown, 1);
    if (p.stereo_mixdown) w.put(5, 4);
    w.put(p.matrix_mixdown, 1);
    if (p.matrix_mixdown) w.put(2, 2).put(1, 1);
    put_list(w, p.front, true);
    put_list(w, p.side, true);
    put_list(w, p.back, true);
    put_list(w, p.lfe, false);
    put_list(w, p.assoc, false);
    put_list(w, p.coupling, true);
    w.align();
    w.put(static_cast<uint32_t>(p.comment.size()), 8);
    for (char c : p.comment) w.put(static_cast<uint8_t>(c), 8);
    return w;
}

}  // namespace vedover::test
