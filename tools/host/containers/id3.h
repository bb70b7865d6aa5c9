// SPDX-License-Identifier: BSD-2-Clause
// ID3 tags around a raw stream: ID3v2 in front (told by their header and skipped whole,
// their text frames read), ID3v1 in the last 128 bytes of a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/containers/container.h"

namespace vedover::host {

inline constexpr size_t ID3V2_HEADER_SIZE = 10;
inline constexpr size_t ID3V1_SIZE = 128;
// Bytes of an ID3v2 tag that are read for its text; the rest (cover art) is skipped.
inline constexpr size_t ID3V2_READ_LIMIT = size_t{1} << 18;

// Size of the ID3v2 tag at `p` (header, body and footer), or 0 when `p` holds no tag
// header.
uint64_t id3v2_tag_size(const uint8_t *p, size_t n);

// Appends title, artist, album, date, track, genre and comment from the text frames of
// the ID3v2 tag at `p` (versions 2.2 to 2.4; `n` may end inside the tag, which keeps the
// frames before), as UTF-8; a key already in `tags` is not added again.
void read_id3v2_tags(const uint8_t *p, size_t n, std::vector<ContainerTag> &tags);
// The same from an ID3v1 (or v1.1) tag of ID3V1_SIZE bytes; false when `p` holds none.
bool read_id3v1_tags(const uint8_t *p, size_t n, std::vector<ContainerTag> &tags);

}  // namespace vedover::host
