// iTunes-style metadata of an MP4 file (moov/udta/meta/ilst).
#pragma once

#include <vector>

#include "host/containers/container.h"
#include "host/input/bytes.h"

namespace vedover::host {

// Appends the title, artist, album, date, track, genre and comment items found.
void read_mp4_tags(ByteView moov_body, std::vector<ContainerTag> &tags);

}  // namespace vedover::host
