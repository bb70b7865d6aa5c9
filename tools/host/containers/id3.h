// ID3v2 tags in front of a raw stream: told by their header and skipped whole.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vedover::host {

inline constexpr size_t ID3V2_HEADER_SIZE = 10;

// Size of the ID3v2 tag at `p` (header, body and footer), or 0 when `p` holds no tag
// header.
uint64_t id3v2_tag_size(const uint8_t *p, size_t n);

}  // namespace vedover::host
