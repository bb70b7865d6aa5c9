// SPDX-License-Identifier: BSD-2-Clause
// ISO base media file boxes held in memory: size/type headers, children, full-box fields.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "host/input/bytes.h"

namespace vedover::host {

struct Box {
    uint32_t type = 0;
    size_t offset = 0;       // of the box header, from the start of the view it came from
    size_t header_size = 0;  // 8, or 16 with a 64-bit size
    ByteView body;           // the bytes after the header
};

// Splits the box at the front of `rest` off and advances `rest` past it. false when no
// complete box is left (a size that runs past the end counts as none). `base` is the
// offset of `rest` within the view that `Box::offset` is measured from.
bool next_box(ByteView &rest, size_t &base, Box &box);
// First direct child of type `type` in a container body.
bool find_child(ByteView body, uint32_t type, Box &box);
// Follows a path of child types from a container body.
bool find_path(ByteView body, std::initializer_list<uint32_t> path, Box &box);

// Size and type of a box header as stored in a file (for boxes not read into memory).
struct BoxHeader {
    uint32_t type = 0;
    uint64_t size = 0;  // whole box; 0 = up to the end of the file
    uint32_t header_size = 0;
};
// Reads a header from 8 or 16 bytes; false when `n` is too short or the size impossible.
bool parse_box_header(const uint8_t *p, size_t n, BoxHeader &header);

// Version byte of a full box (the first body byte); 0 for an empty body.
inline uint8_t full_box_version(const Box &box) { return box.body.size ? box.body.data[0] : 0; }

}  // namespace vedover::host
