// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/mp4/mp4_box.h"

namespace vedover::host {

bool parse_box_header(const uint8_t *p, size_t n, BoxHeader &header) {
    if (n < 8) return false;
    header.type = be32(p + 4);
    header.size = be32(p);
    header.header_size = 8;
    // A 32-bit size of 1 means the real size is the 64-bit field after the type, so the body
    // starts at byte 16.
    if (header.size == 1) {
        if (n < 16) return false;
        header.size = be64(p + 8);
        header.header_size = 16;
    }
    // A size of 5, say, is refused: next_box subtracts the header size from it, and the body
    // length would wrap. 0 passes for the caller to resolve.
    return header.size == 0 || header.size >= header.header_size;
}

bool next_box(ByteView &rest, size_t &base, Box &box) {
    BoxHeader header;
    if (!parse_box_header(rest.data, rest.size, header)) return false;
    const uint64_t size = header.size == 0 ? rest.size : header.size;
    if (size > rest.size) return false;
    box.type = header.type;
    box.offset = base;
    box.header_size = header.header_size;
    box.body = ByteView{rest.data + header.header_size, static_cast<size_t>(size) - header.header_size};
    rest.data += size;
    rest.size -= static_cast<size_t>(size);
    base += static_cast<size_t>(size);
    return true;
}

bool find_child(ByteView body, uint32_t type, Box &box) {
    size_t base = 0;
    Box child;
    // Advances this function's own copy of the view; a damaged box ends the search just as the end
    // does.
    while (next_box(body, base, child)) {
        if (child.type == type) {
            box = child;
            return true;
        }
    }
    return false;
}

bool find_path(ByteView body, std::initializer_list<uint32_t> path, Box &box) {
    Box current;
    for (const uint32_t type : path) {
        if (!find_child(body, type, current)) return false;
        body = current.body;
    }
    // Reached only when each step matched, so a failed search leaves the caller's `box` untouched.
    box = current;
    return path.size() != 0;
}

}  // namespace vedover::host
