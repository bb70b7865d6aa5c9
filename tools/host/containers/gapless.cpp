// SPDX-License-Identifier: BSD-2-Clause
#include "host/containers/gapless.h"

#include <algorithm>

namespace vedover::host {

// Turns a track's edit list or gapless tag into a window of samples to keep, and cuts decoded
// frames against that window. edit_window builds it, rescale_window converts it for another sample
// rate, and slice_frame finds the part of one frame inside it. An UNLIMITED count marks an open
// end, which the later steps must preserve.
uint64_t rescale(uint64_t value, uint32_t from, uint32_t to) {
    if (from == 0) return 0;
    const uint64_t whole = value / from;
    const uint64_t part = value % from;  // part * to fits: both below 2^32
    // The rounded remainder adds at most `to`, so that much room is held back. For example, 1001
    // from 1000 to 44100 gives 44100 + 44 = 44144.
    if (whole > (UINT64_MAX - to) / std::max<uint32_t>(to, 1)) return UINT64_MAX;
    return whole * to + (part * to + from / 2) / from;
}

namespace {

TrimWindow tag_window(const GaplessTag &tag, uint64_t decoded) {
    TrimWindow window;
    window.first = tag.delay;
    if (tag.valid_samples > 0) window.count = tag.valid_samples;
    else if (tag.padding > 0)
        window.count = decoded > tag.delay + tag.padding ? decoded - tag.delay - tag.padding : 0;
    return window;
}

}  // namespace

TrimWindow edit_window(const Track &track) {
    TrimWindow window;
    if (!track.edit.present)
        return track.gapless_tag.present ? tag_window(track.gapless_tag, decoded_samples(track)) : window;
    window.first = static_cast<uint64_t>(track.edit.media_time);
    if (track.edit.segment_duration != 0)
        window.count = rescale(track.edit.segment_duration, track.movie_timescale, track.media_timescale);
    else if (track.media_duration > window.first)
        window.count = track.media_duration - window.first;
    return window;
}

TrimWindow rescale_window(const TrimWindow &window, uint32_t from, uint32_t to) {
    if (from == 0 || to == 0 || from == to) return window;
    TrimWindow out;
    out.first = rescale(window.first, from, to);
    // UNLIMITED is a marker, not a length: scaled to a lower rate it would become a finite count.
    out.count = window.count == UNLIMITED ? UNLIMITED : rescale(window.count, from, to);
    return out;
}

FrameSlice slice_frame(const TrimWindow &window, uint64_t start, uint32_t samples) {
    const uint64_t end = start + samples;
    // With first at 2112, an UNLIMITED count would wrap the end round to 2111 and keep nothing.
    const uint64_t keep_end = window.count > UINT64_MAX - window.first ? UINT64_MAX : window.first + window.count;
    const uint64_t from = std::max(start, window.first);
    const uint64_t to = std::min(end, keep_end);
    if (from >= to) return FrameSlice{samples, 0};
    // With a window from 2112, a 1024-sample frame at 2048 skips 64 and keeps 960.
    return FrameSlice{static_cast<uint32_t>(from - start), static_cast<uint32_t>(to - from)};
}

}  // namespace vedover::host
