// SPDX-License-Identifier: BSD-2-Clause
// The SBR payload of a fill element (extension types 13 and 14): header, grids, delta coded
// envelopes and noise floors, inverse filtering modes and sinusoid flags of one SCE or CPE,
// decoded to quantised values against the element's history.
#pragma once

#include "common/sbr_state.h"
#include "sbr/sbr_bits.h"

namespace vedover {

struct SbrPayloadInput {
    SbrBits bits;          // the payload after its 4-bit extension type, to the end of its count
    int32_t with_crc;      // extension type 14: a 10-bit CRC comes first
    int32_t channels;      // 1 for an SCE, 2 for a CPE
    int32_t rate_index;    // the core's sampling frequency index
};

// Reads the payload of an element whose history is `history`. When it decodes whole,
// frame.data.present is 1 and frame.next is the history after it (a new header, its tables,
// the last values); when it is damaged (CRC, an impossible value, a read past its end, a
// header with no usable tables), frame.data.damaged is 1 and frame.next is `history`. A
// payload without a header before any header has neither flag: it cannot be decoded yet.
void read_sbr_payload(const SbrPayloadInput &input, const SbrElementHistory &history,
                      SbrElementFrame &frame);

// The CRC of type-14 payloads over `count` bits from bits.position (x^10 + x^9 + x^5 + x^4 +
// x + 1, from 0). It covers the payload's data after the CRC up to its last field, not the
// fill bits after it.
uint32_t sbr_crc(SbrBits bits, int64_t count);

// Whether a new header asks for new band tables (and a reset of the replication): any field
// the tables derive from differs.
bool sbr_header_resets(const SbrHeader &old_header, const SbrHeader &new_header);

}  // namespace vedover
