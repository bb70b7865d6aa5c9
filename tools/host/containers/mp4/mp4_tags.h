// SPDX-License-Identifier: BSD-2-Clause
// iTunes-style metadata of an MP4 file (moov/udta/meta/ilst).
#pragma once

#include <vector>

#include "host/containers/container.h"
#include "host/containers/track.h"
#include "host/input/bytes.h"

namespace vedover::host {

// Appends the title, artist, album, date, track, genre and comment items found.
void read_mp4_tags(ByteView moov_body, std::vector<ContainerTag> &tags);
// The encoder delay and padding of an iTunSMPB item (a "----" item of mean
// "com.apple.iTunes"); false when there is none or it cannot be read.
bool read_itunes_gapless(ByteView moov_body, GaplessTag &tag);

}  // namespace vedover::host
