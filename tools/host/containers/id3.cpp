#include "host/containers/id3.h"

namespace vedover::host {

uint64_t id3v2_tag_size(const uint8_t *p, size_t n) {
    // "ID3", major version below 0xFF, revision, flags, then a 28-bit size in 7-bit bytes
    if (n < ID3V2_HEADER_SIZE || p[0] != 'I' || p[1] != 'D' || p[2] != '3' || p[3] == 0xFF || p[4] == 0xFF)
        return 0;
    uint64_t size = 0;
    for (int i = 6; i < 10; ++i) {
        if ((p[i] & 0x80) != 0) return 0;
        size = size << 7 | p[i];
    }
    const bool footer = (p[5] & 0x10) != 0;
    return ID3V2_HEADER_SIZE + size + (footer ? ID3V2_HEADER_SIZE : 0);
}

}  // namespace vedover::host
